#pragma once

#include "ShareService.h"

#include <chrono>

namespace platform {

// `xdg-email --attach <path>`: the user's mail program opens a new message
// with the file attached. Some mail programs keep xdg-email running until
// they close, so one still running after `handOver` counts as shared.
class XdgEmailShareService : public ShareService
{
public:
    explicit XdgEmailShareService(std::chrono::milliseconds handOver = std::chrono::seconds(10))
        : m_handOver(handOver)
    {
    }
    QCoro::Task<Result> shareFile(QString path) override;

private:
    std::chrono::milliseconds m_handOver;
};

} // namespace platform
