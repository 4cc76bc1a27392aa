/*
 * Awaits the field's suggestion source, checking first because calling an empty std::function
 * throws.
 */
#include "AutoCompleteDef.h"

QCoro::Task<QStringList> AutoCompleteDef::suggestions(const QString &typed) const
{
    if (!m_settings.suggestions)
        co_return QStringList();
    co_return co_await m_settings.suggestions(typed);
}
