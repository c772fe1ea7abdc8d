/*
 * Turns the outcome of each FTP command into a status line text, a message box or a refreshed
 * remote pane. The success, failure and unsupported handlers share one table indexed by command
 * type. A successful listing fills the pane, and commands marked in the table ask for a new
 * listing. Failed and unsupported commands also empty the pending list and FolderStack, which ends
 * a running batch.
 */
#include "app/Unit1.h"

#include "app/Prompts.h"
#include "app/TransferProgress.h"
#include "app/controls/TListBox.h"

#include <array>

namespace {

struct Outcome {
    const char* success;
    // Whether success asks the server for a fresh listing. List itself must not loop back here, so
    // it is handled before the flag is read.
    bool relists;
    const char* failure;
    // The macro only marks the text for translation; tr() looks it up when it is shown, so the
    // context has to stay TForm1.
    const char* unsupported;
};

// Indexed by TCmdType.
constexpr std::array<Outcome, 16> outcomes{{
    {"ChangeDir success", true, "ChangeDir failure", QT_TRANSLATE_NOOP("TForm1", "Смена папки не потдерживается")},
    {"MakeDir success", true, "MakeDir failure", QT_TRANSLATE_NOOP("TForm1", "Создание папки не потдерживается")},
    {"Delete success", true, "Delete failure", QT_TRANSLATE_NOOP("TForm1", "Удаление не потдерживается")},
    {"RemoveDir success", true, "RemoveDir failure", QT_TRANSLATE_NOOP("TForm1", "Удаление папки не потдерживается")},
    {"List success", false, "List failure", QT_TRANSLATE_NOOP("TForm1", "Листинг не потдерживается")},
    {"Rename success", true, "Rename failure", QT_TRANSLATE_NOOP("TForm1", "Переименование не потдерживается")},
    {"UploadRestore success", true, "UploadRestore failure", QT_TRANSLATE_NOOP("TForm1", "Закачка с восстановлением не потдерживается")},
    {"DownloadRestore success", true, "DownloadRestore failure", QT_TRANSLATE_NOOP("TForm1", "Скачка с восстановлением не потдерживается")},
    {"Download success", true, "Download failure", QT_TRANSLATE_NOOP("TForm1", "Скачка не потдерживается")},
    {"Upload success", true, "Upload failure", QT_TRANSLATE_NOOP("TForm1", "Закачка не потдерживается")},
    {"UploadAppend success", true, "UploadAppend failure", QT_TRANSLATE_NOOP("TForm1", "Закачка с добавлением не потдерживается")},
    {"ReInit success", true, "ReInit failure", QT_TRANSLATE_NOOP("TForm1", "Реинициализация не потдерживается")},
    {"Allocate success", false, "Allocate failure", QT_TRANSLATE_NOOP("TForm1", "Расположение не потдерживается")},
    {"NList success", false, "NList failure", QT_TRANSLATE_NOOP("TForm1", "НЛистинг не потдерживается")},
    {"DoCommand success", false, "DoCommand failure", QT_TRANSLATE_NOOP("TForm1", "ДоКомманда не потдерживается")},
    {"CurrentDir successful", false, "CurrentDir failed", QT_TRANSLATE_NOOP("TForm1", "Получение текущей директории не потдерживается by this server")},
}};

const Outcome* outcomeOf(TCmdType type)
{
    // The cast makes a negative value huge, so one comparison covers both ends: 15 gives the last
    // row, 16 gives null.
    return std::size_t(type) < outcomes.size() ? &outcomes[std::size_t(type)] : nullptr;
}

QString byteProgress(std::int64_t done, std::int64_t total, const char* direction)
{
    return QString::number(done) + QStringLiteral(" bytes of ") + QString::number(total) + QLatin1Char(' ') +
           QLatin1String(direction);
}

}  // namespace

void TForm1::NMFTP1Success(TCmdType Trans_Type)
{
    if (Trans_Type == ctList) {
        fillRemotePane();
        return;
    }
    const Outcome* outcome = outcomeOf(Trans_Type);
    if (!outcome)
        return;
    // The pane always shows the server's current folder, also after a change made here.
    if (outcome->relists)
        NMFTP1->List();
    // Written after List has been called, so the command's own text replaces a byte count that the
    // listing left in the status line.
    setStatus(QString::fromUtf8(outcome->success));
}

void TForm1::NMFTP1Failure(bool&, TCmdType Trans_Type)
{
    // The download and upload loops compare their index with this list's count on every pass, so
    // emptying it keeps the remaining names from being tried.
    ListBox3->clear();
    FolderStack.clear();
    if (const Outcome* outcome = outcomeOf(Trans_Type))
        setStatus(QString::fromUtf8(outcome->failure));
    else
        prompts().message(tr("Нераспознанная команда"));
}

void TForm1::NMFTP1UnSupportedFunction(TCmdType Trans_Type)
{
    ListBox3->clear();
    FolderStack.clear();
    // A type outside the table passes silently here, while the failure handler reports it.
    if (const Outcome* outcome = outcomeOf(Trans_Type))
        prompts().message(tr(outcome->unsupported));
}

void TForm1::NMFTP1Error(TComponent*, std::uint16_t Errno, const std::string& Errmsg)
{
    // Both values go into a single arg call, so a "%1" inside the server's message is not taken
    // for a placeholder.
    prompts().message(tr("Ошибка %1: %2").arg(QString::number(Errno), QString::fromUtf8(Errmsg.data(), qsizetype(Errmsg.size()))));
}

void TForm1::NMFTP1PacketRecvd(TComponent*)
{
    // The total comes from Progress, which also knows the size expected from the listing when the
    // server announces none.
    setStatus(byteProgress(NMFTP1->BytesRecvd(), Progress->total(), "received"));
}

void TForm1::NMFTP1PacketSent(TComponent*)
{
    setStatus(byteProgress(NMFTP1->BytesSent(), NMFTP1->BytesTotal(), "sent"));
}
