/*
 * Answers signed JSON calls, each a method name with an optional data object, that make and redeem
 * sharing codes, take uploads and name a stored file's address. A request is authenticated first
 * and then goes through answerOnce, which may give a kept answer back instead of running the call;
 * the body is parsed and dispatched after that. What is wrong with a call's content comes back as
 * an error reply, while a failure to store a file is thrown to the caller. An upload's bytes lie
 * in the files folder and its row in the store, tied together by a random file name.
 */
#include "RemoteCalls.h"

#include "Crypto.h"
#include "Idempotency.h"
#include "PrivateFiles.h"
#include "RequestHelpers.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>

namespace qserver {

namespace {

// Has no I, L, O, 0 or 1, which are easily misread for one another. The 31 characters left give
// 31^8, about 853 thousand million, codes of eight. Upper case and digits alone also fit the
// pattern and the upper-casing in redeemSharingCode.
constexpr const char *codeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
constexpr const char *idAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

Reply success(const Json &result)
{
    Json body = Json::object();
    body["status"] = "success";
    body["result"] = result;
    return Reply::json(body);
}

} // namespace

RemoteCalls::RemoteCalls(ServerStore &store, Authenticator &auth, Settings settings)
    : m_store(store), m_auth(auth), m_settings(std::move(settings))
{
}

// An upload's row holds a file name and no address, so getFile names older uploads under the new
// address too.
void RemoteCalls::setPublicUrl(const QString &url)
{
    m_settings.publicUrl = url;
}

Reply RemoteCalls::remoteProcedureCall(const HttpRequest &request)
{
    Authenticator::Result auth = m_auth.signedAccount(request);
    if (auto *refused = std::get_if<Reply>(&auth))
        return *refused;
    const Account &account = std::get<Account>(auth);
    // Keys are kept per account, so this must follow authentication. An exception from call()
    // leaves answerOnce before anything is remembered, and a repeat then runs the call again.
    return answerOnce(m_store, request, account, [&] { return call(account, request); });
}

Reply RemoteCalls::call(const Account &account, const HttpRequest &request)
{
    const std::optional<Json> call = WireFormat::parseJson(request.body());
    if (!call || !call->is_object())
        return Reply::rpcError(QStringLiteral("The call is not a JSON object"), 400);
    const QString method = jsonText(*call, "method");
    // Stays an empty object when the call has no data, so the handlers see their members as
    // missing and refuse in their own words.
    Json data = Json::object();
    if (const auto it = call->find("data"); it != call->end()) {
        if (!it->is_object())
            return Reply::rpcError(QStringLiteral("The call's data is not an object"), 400);
        data = *it;
    }
    if (method == QLatin1String("get_sharing_code"))
        return getSharingCode(account, data);
    if (method == QLatin1String("redeem_sharing_code"))
        return redeemSharingCode(account, data);
    if (method == QLatin1String("upload_image"))
        return upload(account, data, UploadKind::Image);
    if (method == QLatin1String("upload_file"))
        return upload(account, data, UploadKind::File);
    if (method == QLatin1String("upload_log_file"))
        return upload(account, data, UploadKind::Log);
    if (method == QLatin1String("get_file"))
        return getFile(account, data);
    return Reply::rpcError(QStringLiteral("Unknown method"), 400);
}

Reply RemoteCalls::getSharingCode(const Account &account, const Json &data)
{
    const QString id = jsonText(data, "SubmissionID");
    if (id.isEmpty())
        return Reply::rpcError(QStringLiteral("No SubmissionID was given"));
    const std::optional<StoredRecord> submission =
        m_store.record(account.id, QStringLiteral("QVLFormSubmission"), id);
    // A deleted record keeps its row, so finding one is not enough.
    if (!submission || submission->state == QLatin1String("DELETED"))
        return Reply::rpcError(QStringLiteral("No such submission in this account"));
    // addSharingCode returns false when the code is taken, and a new one is drawn. After eight
    // clashes the answer has status 500, which answerOnce does not keep, so a repeat with the same
    // key draws again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        SharingCode code;
        code.code = crypto::randomText(8, codeAlphabet);
        code.accountId = account.id;
        code.className = submission->className;
        code.recordId = submission->id;
        if (m_store.addSharingCode(code)) {
            Json result = Json::object();
            result["sharingCode"] = code.code.toStdString();
            return success(result);
        }
    }
    return Reply::rpcError(QStringLiteral("No free sharing code was found"), 500);
}

Reply RemoteCalls::redeemSharingCode(const Account &account, const Json &data)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Z0-9]{4,16}$"));
    // " abcd2345 " is looked up as ABCD2345, the form in which codes are stored.
    const QString code = jsonText(data, "SharingCode").trimmed().toUpper();
    if (!shape.match(code).hasMatch())
        return Reply::rpcError(QStringLiteral("That sharing code is not valid or has already been used"));
    const QString newId = crypto::randomText(20, idAlphabet);
    // The store refuses with invalid_argument, whose text goes to the client as it stands. Other
    // exceptions pass through, as they are failures and not answers.
    try {
        m_store.redeemSharingCode(code, account.id, newId);
    } catch (const std::invalid_argument &refused) {
        return Reply::rpcError(QString::fromUtf8(refused.what()));
    }
    Json result = Json::object();
    result["SubmissionID"] = newId.toStdString();
    return success(result);
}

Reply RemoteCalls::upload(const Account &account, const Json &data, UploadKind kind)
{
    const bool image = kind == UploadKind::Image;
    const QString extension = jsonText(data, image ? "image_ext" : "file_ext");
    static const QRegularExpression extensionShape(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    if (!extensionShape.match(extension).hasMatch())
        return Reply::rpcError(QStringLiteral("The file extension must be 1 to 8 letters or digits"));
    const auto payload = data.find(image ? "image_data" : "file_data");
    if (payload == data.end() || !payload->is_string())
        return Reply::rpcError(QStringLiteral("No file data was given"));
    const std::string &encoded = payload->get_ref<const std::string &>();
    // fromRawData wraps the JSON string without copying it, which holds because data outlives the
    // decoding. The abort option turns a stray character into a refusal; by default Qt would skip
    // it and store different bytes.
    const auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromRawData(encoded.data(), qsizetype(encoded.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return Reply::rpcError(QStringLiteral("The file data is not valid Base64"));
    // Measured on the decoded bytes, with the limit itself still accepted. Base64 takes four
    // characters for three bytes, so a limit of 20 MiB (20971520 bytes) means 27962028 characters
    // in the request.
    if (bytes.decoded.size() > m_settings.maxUploadBytes)
        return Reply::rpcError(
            QStringLiteral("The file is larger than the server accepts (%1 bytes)").arg(m_settings.maxUploadBytes));

    // The stored name is ours alone: nothing the client sends reaches the path.
    const QString name = QString::fromLatin1(crypto::randomHex(16)) + u'.' + extension.toLower();
    QDir folder(m_settings.filesDir);
    // ServerStore::deleteAccount puts the same "logs/" before the names of log files, so the two
    // must change together.
    if (kind == UploadKind::Log)
        folder.setPath(folder.filePath(QStringLiteral("logs")));
    if (!PrivateFiles::makeFolder(folder.path()))
        throw std::runtime_error("cannot create the upload folder");
    // QSaveFile writes to a temporary file and renames it in commit(), so a failure at any step
    // leaves no partial file under the final name. The mode is set before the first byte is
    // written.
    QSaveFile out(folder.filePath(name));
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(PrivateFiles::fileMode)
        || out.write(bytes.decoded) != bytes.decoded.size() || !out.commit())
        throw std::runtime_error("cannot write an uploaded file");

    const QString id = QString::fromLatin1(crypto::randomHex(8));
    const QString kindName = image ? QStringLiteral("image") : kind == UploadKind::File ? QStringLiteral("file")
                                                                                         : QStringLiteral("log");
    // The row follows the commit, so it does not name a file that was never completed.
    m_store.addUpload(id, account.id, kindName, name, bytes.decoded.size(), jsonText(data, "message").left(4000));

    // A log's answer is an empty result without ID or address, in line with getFile, which refuses
    // logs.
    return success(kind == UploadKind::Log ? Json::object() : uploadResult(image, id, name));
}

Json RemoteCalls::uploadResult(bool image, const QString &id, const QString &name) const
{
    Json result = Json::object();
    result[image ? "image_url" : "file_url"] = (m_settings.publicUrl + QStringLiteral("/files/") + name).toStdString();
    result["ID"] = id.toStdString();
    result["Filename"] = name.toStdString();
    return result;
}

Reply RemoteCalls::getFile(const Account &account, const Json &data)
{
    const QString id = jsonText(data, "ID");
    const std::optional<Upload> found = id.isEmpty() ? std::nullopt : m_store.upload(account.id, id);
    // One answer for unknown IDs and other accounts' alike: IDs cannot be probed.
    // Log uploads are read by the operators only.
    if (!found || found->kind == QLatin1String("log"))
        return Reply::rpcError(QStringLiteral("No such file in this account"));
    return success(uploadResult(found->kind == QLatin1String("image"), id, found->fileName));
}

} // namespace qserver
