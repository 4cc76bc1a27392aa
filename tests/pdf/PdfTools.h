#pragma once

// Reading a written PDF back with the real tools: qpdf, pdfinfo, pdftotext,
// pdffonts and pdftoppm.

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

namespace pdftools {

struct Output
{
    int exitCode = -1;
    QString out;
};

inline Output run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput())};
}

inline bool check(const QString &pdf)
{
    return run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode == 0;
}

// The value of one line of pdfinfo, such as "Pages" or "Page size".
inline QString info(const QString &pdf, const QString &key)
{
    for (const QString &line : run(QStringLiteral("pdfinfo"), {pdf}).out.split(u'\n')) {
        if (line.startsWith(key + u':'))
            return line.mid(key.size() + 1).trimmed();
    }
    return {};
}

inline int pages(const QString &pdf)
{
    return info(pdf, QStringLiteral("Pages")).toInt();
}

// Text of one page (from 1), or of all pages, in reading order.
inline QString text(const QString &pdf, int page = 0)
{
    QStringList args{QStringLiteral("-layout")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << pdf << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args).out;
}

// Text in the order it was drawn, one drawn line per line, blank lines dropped.
inline QStringList drawn(const QString &pdf)
{
    QStringList lines;
    for (const QString &line : run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")}).out.split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines << line.simplified();
    }
    return lines;
}

// The lines of pdffonts after its two header lines.
inline QStringList fonts(const QString &pdf)
{
    QStringList lines = run(QStringLiteral("pdffonts"), {pdf}).out.split(u'\n', Qt::SkipEmptyParts);
    return lines.mid(2);
}

// The size in pixels of every image drawn, page by page, as pdfimages -list
// reports it (a soft mask counts as an image of its own).
inline QList<QSize> images(const QString &pdf)
{
    QList<QSize> sizes;
    const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out.split(u'\n');
    // Two header lines, then: page num type width height ...
    for (const QString &line : lines.mid(2)) {
        const QStringList columns = line.simplified().split(u' ');
        if (columns.size() > 4 && columns[2] == QLatin1String("image"))
            sizes.append(QSize(columns[3].toInt(), columns[4].toInt()));
    }
    return sizes;
}

// The outline as qpdf reports it: items with "title", "destpageposfrom1" and "kids".
inline QJsonArray outline(const QString &pdf)
{
    const Output o = run(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=outlines"), pdf});
    return QJsonDocument::fromJson(o.out.toUtf8()).object().value(QStringLiteral("outlines")).toArray();
}

struct Word
{
    QString text;
    QRectF box; // in points from the page's top left
};

// The words of one page (from 1) with their boxes.
inline QList<Word> words(const QString &pdf, int page)
{
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                                         QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")})
                             .out;
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<Word> out;
    QRegularExpressionMatchIterator it = word.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QPointF from(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF to(m.captured(3).toDouble(), m.captured(4).toDouble());
        out.append({m.captured(5), QRectF(from, to)});
    }
    return out;
}

inline Word word(const QString &pdf, int page, const QString &text)
{
    for (const Word &w : words(pdf, page)) {
        if (w.text == text)
            return w;
    }
    return {};
}

// One page rendered at `dpi`.
inline QImage render(const QString &pdf, int page, int dpi = 72)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("page"));
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                     QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                     QString::number(page), QStringLiteral("-singlefile"), pdf, base});
    return QImage(base + QStringLiteral(".png"));
}

} // namespace pdftools
