#include "XdgEmailShareService.h"

#include "DesktopHandOver.h"

namespace platform {

QCoro::Task<ShareService::Result> XdgEmailShareService::shareFile(QString path)
{
    // No braced list here: g++ 12 cannot keep one alive across co_await.
    QStringList arguments;
    arguments << QString::fromLatin1("--attach") << path;
    const HandOver handed = co_await handOver(QString::fromLatin1("xdg-email"), arguments, m_handOver);
    Result result;
    result.shared = handed.taken;
    result.problem = handed.problem;
    co_return result;
}

} // namespace platform
