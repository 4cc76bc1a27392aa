#pragma once

// Looking into a laid-out element tree: every element, those of one kind,
// and the texts in order.

#include "PdfElement.h"
#include "PdfText.h"
#include "Value.h"

#include <QStringList>

namespace elementtree {

// Every element of a tree, depth first.
inline QList<PdfElementPtr> walk(const PdfElementPtr &root)
{
    QList<PdfElementPtr> all{root};
    for (const PdfElementPtr &child : root->children())
        all += walk(child);
    return all;
}

template<typename T>
QList<std::shared_ptr<T>> find(const PdfElementPtr &root)
{
    QList<std::shared_ptr<T>> found;
    for (const PdfElementPtr &e : walk(root)) {
        if (auto t = std::dynamic_pointer_cast<T>(e))
            found << t;
    }
    return found;
}

inline QString texts(const PdfElementPtr &root)
{
    QStringList out;
    for (const auto &t : find<PdfText>(root))
        out << t->text();
    return out.join(u'|');
}

inline ombrel::Value strings(const QStringList &list)
{
    return ombrel::Value::fromStringList(list);
}

} // namespace elementtree
