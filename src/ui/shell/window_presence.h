#pragma once

class QWidget;

// The main window's answer to a second start of the application.
namespace window_presence {

// Shows the window un-minimised, on top and active, and notes it in the log.
// Before the window exists there is nothing to do: it opens on top anyway.
void bringForward(QWidget *window);

} // namespace window_presence
