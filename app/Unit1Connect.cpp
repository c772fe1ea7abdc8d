/*
 * Takes a connection from the user's input to an open session and back to the disconnected window.
 * The quick connect dialog's fields are copied into NMFTP1, SiteCharset and InitialDir, and
 * Connect works from those. While the engine runs, it reports through the callbacks set in
 * bindEngine, which must therefore be set before the first Connect. The ways a session ends here
 * meet in leaveConnectedState, which resets the commands and the remote panes together.
 */
#include "app/Unit1.h"

#include "app/Application.h"
#include "app/Display.h"
#include "app/MessageLog.h"
#include "app/PortNumber.h"
#include "app/Prompts.h"
#include "app/Unit2.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "engine/ScopedValue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>

namespace {

// The length is passed on, so a zero byte inside the text does not cut the string short.
std::string bytesOf(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

}  // namespace

// The lambdas keep a plain pointer to this form, so the engine must raise no event after the form
// is gone.
void TForm1::bindEngine()
{
    NMFTP1->OnConnect = [this](TComponent* s) { NMFTP1Connect(s); };
    NMFTP1->OnDisconnect = [this](TComponent* s) { NMFTP1Disconnect(s); };
    NMFTP1->OnInvalidHost = [this](bool& handled) { NMFTP1InvalidHost(handled); };
    NMFTP1->OnHostResolved = [this](TComponent* s) { NMFTP1HostResolved(s); };
    NMFTP1->OnStatus = [this](TComponent* s, const std::string& status) { NMFTP1Status(s, status); };
    // SiteCharset is read at each call, so a trace after a change of site goes to the log with the
    // new site's set.
    NMFTP1->OnTrace = [this](TComponent*, const std::string& text) { MessageLog1->add(text, SiteCharset); };
    NMFTP1->OnConnectionFailed = [this](TComponent* s) { NMFTP1ConnectionFailed(s); };
    NMFTP1->OnTransactionStart = [this](TComponent* s) { NMFTP1TransactionStart(s); };
    NMFTP1->OnTransactionStop = [this](TComponent* s) { NMFTP1TransactionStop(s); };
    NMFTP1->OnAuthenticationNeeded = [this](bool& handled) { NMFTP1AuthenticationNeeded(handled); };
    NMFTP1->OnSuccess = [this](TCmdType type) { NMFTP1Success(type); };
    NMFTP1->OnFailure = [this](bool& handled, TCmdType type) { NMFTP1Failure(handled, type); };
    NMFTP1->OnUnSupportedFunction = [this](TCmdType type) { NMFTP1UnSupportedFunction(type); };
    NMFTP1->OnError = [this](TComponent* s, std::uint16_t no, const std::string& msg) { NMFTP1Error(s, no, msg); };
    NMFTP1->OnPacketRecvd = [this](TComponent* s) { NMFTP1PacketRecvd(s); };
    NMFTP1->OnPacketSent = [this](TComponent* s) { NMFTP1PacketSent(s); };
    // These two hooks belong to the application and not to the form, so they look up Form1 when
    // asked and give a neutral answer while there is none.
    Application::setErrorNote([](const QString& error) { return Form1 ? Form1->errorNote(error) : QString(); });
    Application::setReplyCharset([] { return Form1 ? Form1->SiteCharset : platform::Charset::automatic; });
}

// The certificate note wins. In that case dataConnectionNote is not called, and its flag stays set
// for a later error.
QString TForm1::errorNote(const QString& error)
{
    const QString certificate = certificateNote(error);
    return certificate.isEmpty() ? dataConnectionNote() : certificate;
}

QString TForm1::dataConnectionNote()
{
    if (!NMFTP1->DataConnectionFailed)
        return {};
    // Told once: a later error of another command has other causes.
    NMFTP1->DataConnectionFailed = false;
    // The advice names the mode that is not in use now: with Passive set it proposes active mode,
    // otherwise passive.
    if (NMFTP1->Passive)
        return tr("Не удалось открыть соединение для передачи данных с сервером (пассивный режим). "
                  "Попробуйте активный режим: снимите «Пассивный режим» в настройках соединения.");
    return tr("Сервер не смог открыть соединение для передачи данных с этим компьютером (активный режим). "
              "Попробуйте пассивный режим: отметьте «Пассивный режим» в настройках соединения.");
}

// Engine events end up here as well, so once statusBarAlive_ is false the text is dropped and
// StatusBar1 is not touched.
void TForm1::setStatus(const QString& text)
{
    if (statusBarAlive_)
        StatusBar1->showMessage(text);
}

void TForm1::QuickConnectButtonClick()
{
    Form2->ResetFields();
    OpenQuickConnect();
}

// Shows the dialog with the fields as they stand, so a caller may fill them first;
// QuickConnectButtonClick resets them. Cancelling returns before anything is written, which keeps
// the settings of the previous connection.
void TForm1::OpenQuickConnect()
{
    if (prompts().showModal(*Form2) != QDialog::Accepted)
        return;
    NMFTP1->Host = bytesOf(Form2->HostTxt->text());
    InitialDir = bytesOf(Form2->RemoteDir->text());
    NMFTP1->Port = portNumber(bytesOf(Form2->PortTxt->text()));
    NMFTP1->UserID = bytesOf(Form2->UserTxt->text());
    NMFTP1->Password = bytesOf(Form2->PassTxt->text());
    NMFTP1->Passive = Form2->PassiveBox->isChecked();
    SiteCharset = Form2->Charset();
    connectingTo(-1, Form2->Security(), false);
    // An unticked box means no proxy, not the proxy of an earlier connection.
    if (Form2->CheckBox1->isChecked()) {
        NMFTP1->Proxy = bytesOf(Form2->ProxyTxt->text());
        NMFTP1->ProxyPort = portNumber(bytesOf(Form2->PPortTxt->text()));
    } else {
        NMFTP1->Proxy.clear();
        NMFTP1->ProxyPort = 0;
    }
    Connect();
}

// Expects NMFTP1, SiteCharset and InitialDir to be filled in. The folder's name is converted
// first, so a refusal leaves the window as it was.
void TForm1::Connect()
{
    // A folder the set cannot hold is refused before anything is sent.
    const std::string initialDir = serverName(InitialDir);
    for (EntryModel* remote : {&ListBox1->model(), &ListView1->model()})
        remote->setCharset(SiteCharset);
    // Set before the attempt, so that the user can disconnect while it waits and cannot start a
    // second one.
    enterCommandState(true);
    NMFTP1->Vendor = fvDetect;
    NMFTP1->IdleTimeOut = IdleTimeOutMs;
    try {
        NMFTP1->Connect();
    } catch (...) {
        // Refused over its encryption (by the user's answer, over the certificate, by the
        // server): nothing is connected, so the user starts again from where he started.
        if (NMFTP1->Security != TFtpSecurity::None && !NMFTP1->Connected)
            leaveConnectedState();
        throw;
    }
    ComboBox1->setEnabled(true);
    ListBox1->setEnabled(true);
    ListView1->setEnabled(true);
    // The root is the first history entry, which gives BitBtn1Click somewhere to go back to from
    // an initial folder.
    appendHistory("/");
    if (initialDir.empty()) {
        NMFTP1->List();
        return;
    }
    NMFTP1->ChangeDir(initialDir);
    // Reached only if ChangeDir did not throw, so the history never names a folder that was
    // refused. The entry is made absolute: "pub" is sent as typed but recorded as "/pub". front()
    // is valid because an empty name returned above.
    appendHistory(initialDir.front() == '/' ? initialDir : std::string("/").append(initialDir));
}

void TForm1::emptyRemotePane()
{
    ConnectionNote->hide();
    ComboBox1->clear();
    ListBox1->clear();
    ListView1->clear();
    // Queued names belong to the session that ends. Left here, they would be counted in the
    // question of the next drop and run with its batch.
    ListBox3->clear();
    FolderStack.clear();
}

void TForm1::disableRemotePane()
{
    ComboBox1->setEnabled(false);
    ListBox1->setEnabled(false);
    ListView1->setEnabled(false);
}

void TForm1::DisconnectButtonClick()
{
    {
        // Tells NMFTP1Disconnect, which may run inside this call, that the user asked for it, so
        // no drop is noted. The scope restores the flag even when Disconnect throws.
        const ScopedValue<bool> closing(userCloses_, true);
        NMFTP1->Disconnect();
    }
    leaveConnectedState();
}

// May run twice for one ending, from the button and from NMFTP1ConnectionFailed: enterCommandState
// ignores a repeated state, and emptying or disabling the panes again changes nothing.
void TForm1::leaveConnectedState()
{
    enterCommandState(false);
    emptyRemotePane();
    disableRemotePane();
}

void TForm1::NMFTP1Connect(TComponent*)
{
    followSecurity();
    NMFTP1->Mode(3);
    setStatus(QStringLiteral("Connected"));
    ConnectionNote->hide();
    if (KeepAliveInterval.count() > 0)
        KeepAliveTimer->start(KeepAliveInterval);
}

// Leaves the panes and commands alone; resetting them is up to leaveConnectedState.
void TForm1::NMFTP1Disconnect(TComponent*)
{
    followSecurity();
    setStatus(QStringLiteral("Disconnected"));
    if (!userCloses_ && dropped())
        noteDrop();
}

void TForm1::NMFTP1HostResolved(TComponent*) { setStatus(QStringLiteral("Host Resolved")); }

void TForm1::NMFTP1Status(TComponent*, const std::string& Status) { setStatus(displayText(Status)); }

void TForm1::NMFTP1TransactionStart(TComponent*) { setStatus(QStringLiteral("Starting data transaction")); }

void TForm1::NMFTP1TransactionStop(TComponent*) { setStatus(QStringLiteral("Transaction Complete")); }

void TForm1::NMFTP1ConnectionFailed(TComponent*)
{
    followSecurity();
    // Done before the message, so the window already shows the disconnected state while the user
    // reads it.
    leaveConnectedState();
    prompts().message(tr("Соединение потеряно"));
}

void TForm1::NMFTP1InvalidHost(bool& Handled)
{
    const std::optional<QString> host =
        prompts().inputBox(tr("Неверный сервер"), tr("Пожалуйста выберете новый сервер"), QString());
    // A cancelled box leaves Handled as the engine passed it in.
    if (!host)
        return;
    NMFTP1->Host = bytesOf(*host);
    Handled = true;
}

// Asks only for what is empty; a value already present brings up no box and does not touch
// Handled.
void TForm1::NMFTP1AuthenticationNeeded(bool& Handled)
{
    if (NMFTP1->Password.empty()) {
        const std::optional<QString> password =
            prompts().passwordBox(tr("Необходим пароль"), tr("Введите пароль: "));
        Handled = password.has_value();
        if (password)
            NMFTP1->Password = bytesOf(*password);
    }
    if (NMFTP1->UserID.empty()) {
        const std::optional<QString> user =
            prompts().inputBox(tr("Необходимо имя пользователя"), tr("Введите имя: "), QString());
        Handled = user.has_value();
        if (user)
            NMFTP1->UserID = bytesOf(*user);
    }
}
