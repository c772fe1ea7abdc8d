/*
 * Connects the FTP component's security questions to the user and shows the connection's state in
 * the status bar. connectingTo stores the site's row and its permission for plain connections,
 * which the handler for unencrypted connections reads later, so it has to run before the
 * connection is made. Certificate questions go to a dialog whose result becomes the engine's
 * answer.
 */
#include "app/Unit1.h"

#include "app/CertificateDialog.h"
#include "app/Display.h"
#include "app/Prompts.h"
#include "app/SecurityIndicator.h"
#include "app/TransferProgress.h"
#include "app/UnencryptedQuestion.h"
#include "app/Unit5.h"
#include "platform/ApplicationErrors.h"
#include "platform/TrustStore.h"

#include <QStatusBar>

void TForm1::bindSecurity()
{
    SecurityIcon = new SecurityIndicator(StatusBar1);
    StatusBar1->addPermanentWidget(SecurityIcon);
    Progress->shareWith(*SecurityIcon);
    NMFTP1->OnUnencrypted = [this](const std::string& reply, bool& proceed) { NMFTP1Unencrypted(reply, proceed); };
    NMFTP1->OnUnverifiedCertificate = [this](const platform::TlsCertificate& certificate, TTrustAnswer& answer) {
        NMFTP1UnverifiedCertificate(certificate, answer);
    };
}

void TForm1::connectingTo(int siteRow, TFtpSecurity security, bool plainAllowed)
{
    NMFTP1->Security = security;
    // A negative row means no saved site, and then the question does not offer to remember the
    // answer.
    siteRow_ = siteRow;
    plainAllowed_ = plainAllowed;
}

QString TForm1::serverPlace() const
{
    return displayText(NMFTP1->Host) + QLatin1Char(':') + QString::number(NMFTP1->Port);
}

void TForm1::followSecurity()
{
    // The status bar owns the icon and destroys it with itself, so a later call must not touch the
    // pointer.
    if (statusBarAlive_)
        SecurityIcon->follow(*NMFTP1);
}

void TForm1::NMFTP1Unencrypted(const std::string& Reply, bool& Proceed)
{
    if (plainAllowed_) {
        Proceed = true;
        return;
    }
    bool remember = false;
    Proceed = askContinueUnencrypted(serverPlace(), serverText(Reply), siteRow_ >= 0, remember);
    if (!remember)
        return;
    // Set before saving, so the user is not asked again until the next connectingTo, even if the
    // save throws.
    plainAllowed_ = true;
    // The connection goes on whether or not the answer could be kept.
    try {
        Form5->RememberPlainAllowed(siteRow_);
    } catch (const std::exception& e) {
        platform::showException(e);
    }
}

void TForm1::NMFTP1UnverifiedCertificate(const platform::TlsCertificate& Certificate, TTrustAnswer& Answer)
{
    CertificateDialog dialog(Certificate, serverPlace(), this);
    switch (prompts().showModal(dialog)) {
    case CertificateDialog::TrustOnce:
        Answer = TTrustAnswer::TrustOnce;
        break;
    case CertificateDialog::TrustAlways:
        Answer = TTrustAnswer::TrustAlways;
        break;
    // Closing the dialog in another way counts as a refusal, so trust needs an explicit choice.
    default:
        Answer = TTrustAnswer::Refuse;
        break;
    }
}

// Returns an empty string for other errors. The match depends on the engine's exact wording: if
// either phrase changes there, the explanation silently disappears.
QString TForm1::certificateNote(const QString& error)
{
    // The engine's own words for a trusted host that shows another certificate.
    if (!error.startsWith(QLatin1String("WARNING: ")) || !error.contains(QLatin1String("shows another certificate")))
        return {};
    return tr("Сервер показал не тот сертификат, которому вы доверились: возможно, соединение перехвачено. "
              "Соединение не установлено. Если вы точно знаете, что сертификат сервера заменён, удалите строку "
              "этого сервера из файла %1.")
        .arg(QString::fromStdString(platform::TrustStore().file().string()));
}
