#pragma once

#include "FormAction.h"

#include <optional>

// A button that takes the place of Next or Submit on one page of a
// multi-page form.
class PageAction
{
public:
    QString name;
    FormAction action;
    // When set, it chooses the action from the current data; an empty action
    // leaves the page its standard button.
    std::function<FormAction(const ombrel::ValueMap &data)> dynamicAction;
    std::optional<QString> message;

    // The action for the data as it stands: the dynamic one when there is one.
    FormAction actionFor(const ombrel::ValueMap &data) const { return dynamicAction ? dynamicAction(data) : action; }
};
