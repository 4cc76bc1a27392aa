#pragma once

// What a date field holds.
enum class InputType { date = 0, time = 1, both = 2 };

// What a file field accepts.
enum class FileType { PHOTO, DOCUMENT };

// The keyboard a text entry asks for.
enum class KeyboardType { text, phone, number, emailAddress, url };
