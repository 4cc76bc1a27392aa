#pragma once

#include <QCoroTask>

// A page that may hold unsaved work answers whether the user may leave it
// before the back action pops it.
class LeaveGuard
{
public:
    virtual ~LeaveGuard() = default;
    virtual QCoro::Task<bool> mayLeave() = 0;
};
