/*
 * Builds the question about an unverified certificate and gives the choice as the dialog's result
 * code. The constructor lays out an introduction, a row for each certificate fact and three
 * buttons; value() makes the label of a row and joined() puts the host names on one line. The two
 * trust buttons close with their own codes, while Cancel goes through reject().
 */
#include "app/CertificateDialog.h"

#include "app/Display.h"
#include "app/Fit.h"
#include "app/Icons.h"
#include "app/Named.h"
#include "platform/TlsCertificate.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Every text here comes from the server: never read as markup, and selectable to be copied.
QLabel* value(QWidget* parent, const char* name, const QString& text, const QString& caption)
{
    auto* label = named(new QLabel(text, parent), name);
    // Set explicitly because QLabel's automatic format would render a subject that contains tags
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAccessibleName(caption);
    return label;
}

QString joined(const std::vector<std::string>& names)
{
    QStringList shown;
    // Each name is decoded alone, so the bytes of one do not affect how another is read; an empty
    // list gives an empty text.
    for (const std::string& name : names)
        shown.append(displayText(name));
    return shown.join(QStringLiteral(", "));
}

}  // namespace

CertificateDialog::CertificateDialog(const platform::TlsCertificate& certificate, const QString& place, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CertificateDialog"));
    setWindowTitle(tr("Сертификат не проверен"));
    auto* outer = new QVBoxLayout(this);

    auto* intro = named(new QLabel(this), "IntroText");
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    intro->setText(tr("Сертификат сервера %1 не удалось проверить. Доверяйте ему, только если его отпечаток "
                      "совпадает с тем, что сообщил владелец сервера: иначе соединение может быть перехвачено.")
                       .arg(place));
    outer->addWidget(intro);

    auto* details = new QFormLayout;
    // The name becomes the label's object name, by which the fingerprint label is found again
    // below.
    const auto row = [&](const char* name, const QString& caption, const QString& text) {
        details->addRow(caption, value(this, name, text, caption));
    };
    row("ProblemText", tr("Причина:"), displayText(certificate.problems));
    row("SubjectText", tr("Владелец:"), displayText(certificate.subject));
    row("IssuerText", tr("Издатель:"), displayText(certificate.issuer));
    // Both dates go in with one arg() call, so a "%2" inside the first is not taken for the second
    // marker.
    row("ValidityText", tr("Действителен:"),
        tr("с %1 по %2").arg(displayText(certificate.notBefore), displayText(certificate.notAfter)));
    row("HostNamesText", tr("Имена серверов:"), joined(certificate.hostNames));
    row("FingerprintText", tr("Отпечаток SHA-256:"), displayText(certificate.fingerprint));
    // Read out digit by digit against what the server's owner gave.
    findChild<QLabel*>(QStringLiteral("FingerprintText"))->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    outer->addLayout(details);

    auto* buttons = new QHBoxLayout;
    TrustOnceButton = named(new QPushButton(tr("Доверять один раз"), this), "TrustOnceButton");
    TrustAlwaysButton = named(new QPushButton(tr("Доверять всегда"), this), "TrustAlwaysButton");
    CancelButton = named(new QPushButton(themedIcon("dialog-cancel", QStyle::SP_DialogCancelButton), tr("Отменить"), this),
                         "CancelButton");
    // Enter refuses, and the focus starts there: trusting takes a deliberate choice.
    for (QPushButton* trust : {TrustOnceButton, TrustAlwaysButton})
        trust->setAutoDefault(false);
    // With auto-default off, Enter on a focused trust button goes to this default button instead;
    // Space or a click still trusts.
    CancelButton->setDefault(true);
    buttons->addStretch(1);
    for (QPushButton* b : {TrustOnceButton, TrustAlwaysButton, CancelButton})
        buttons->addWidget(b);
    outer->addLayout(buttons);

    // The codes 2 and 3 stay clear of QDialog's Rejected (0) and Accepted (1).
    connect(TrustOnceButton, &QPushButton::clicked, this, [this] { done(TrustOnce); });
    connect(TrustAlwaysButton, &QPushButton::clicked, this, [this] { done(TrustAlways); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because the size hints depend on the finished layout: at least 480 wide, the
    // height left to the contents.
    growToFit(*this, QSize(480, 0));
}

void CertificateDialog::showEvent(QShowEvent* event)
{
    CancelButton->setFocus();
    QDialog::showEvent(event);
}
