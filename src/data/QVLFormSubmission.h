#pragma once

#include "DataObject.h"
#include "DateTime.h"
#include "FieldCodec.h"

#include <optional>

class QVLFormSubmission;
using SubmissionPtr = std::shared_ptr<QVLFormSubmission>;
using SubmissionList = QList<SubmissionPtr>;

// One filled-in form. Its values live as JSON text in "Data"; the decoded map
// is cached and shared by reference between plain copies.
class QVLFormSubmission : public ombrel::DataObject
{
public:
    explicit QVLFormSubmission(const std::optional<QString> &type = std::nullopt, bool readOnly = false);

    static SubmissionPtr fromData(const FieldCodecList &fields, const ombrel::ValueMap &rawData, int depth = 0);
    static SubmissionPtr fromData(const FieldCodecList &fields, QVLFormSubmission &other, int depth = 0);

    QString getClassName() const override { return QStringLiteral("QVLFormSubmission"); }
    QList<ombrel::DataField> getBlueprint() const override;

    bool readOnly = false;

    // The decoded values, dates as ISO text. The reference stays valid until
    // the map is replaced (setData, merge).
    ombrel::ValueMap &data();
    void setData(const ombrel::ValueMap &map);
    // The decoded values without the date conversion.
    ombrel::ValueMap &rawData();
    // True when the stored "Data" cannot be read (it then reads as empty and
    // stays stored as it is until new data is set).
    bool unreadable();

    std::optional<ombrel::DateTime> created();
    void setCreated(const ombrel::DateTime &when);
    void setFormID(const QString &formType);
    QString formType();

    static ombrel::ValueMap fromResult(const FieldCodecList &fields, const ombrel::ValueMap &map, int depth = 0);
    ombrel::ValueMap produceData(const FieldCodecList &fields);
    void packFields(const FieldCodecList &fields);
    // Dates become ISO text, in nested maps and in maps inside lists.
    static ombrel::ValueMap &convertDateInMap(ombrel::ValueMap &map);

    // A read-only submission is not stored, which is no failure.
    bool write() override;
    // The steps of write() short of storing: Data packed, state moved on.
    // False for a read-only submission, which is never stored.
    bool prepareWrite();
    SubmissionPtr copy(bool newRecord = false, bool tempCopy = false);
    void merge(const ombrel::DataObject &other) override;

    // An independent twin: same fields, same ID and state, its own data map.
    SubmissionPtr clone() const;

    static ombrel::ValueMap deepCopyMap(const ombrel::ValueMap &map);
    static ombrel::ValueList deepCopyList(const ombrel::ValueList &list);

private:
    ombrel::ValueMap &decoded();
    static bool holdsDates(const ombrel::ValueMap &map);

    // "Data" as decoded from one text, shared by a record and its twins so
    // that a list of twins does not parse every record again.
    struct Decoded
    {
        QString source;
        ombrel::ValueMap map;
        bool unreadable = false;
        bool ready = false;
    };
    mutable std::shared_ptr<Decoded> m_decoded;
    std::shared_ptr<ombrel::ValueMap> m_data;
    bool m_unreadable = false;
};
