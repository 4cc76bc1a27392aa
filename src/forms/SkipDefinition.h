#pragma once

#include "Value.h"

#include <QString>

// The editor shows no field after `id` while that field holds `value`.
class SkipDefinition
{
public:
    SkipDefinition(QString id, ombrel::Value value) : id(std::move(id)), value(std::move(value)) {}

    QString id;
    ombrel::Value value;
};
