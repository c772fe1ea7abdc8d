/*
 * Builds the connection dialog in code and keeps its dependent fields in step: the login boxes
 * with the anonymous tick, the proxy boxes with theirs, the port with the encryption choice. A
 * caller resets or fills the widgets, shows the dialog modally and reads the widgets back once it
 * is accepted. Confirming first spreads an address typed into the host box over the fields, then
 * accepts only with host, user and password present. The encryption choice and securityBefore_
 * have to change together, because the port rule compares them.
 */
#include "app/Unit2.h"

#include "app/AddressFields.h"
#include "app/Fit.h"
#include "app/Icons.h"
#include "app/Named.h"
#include "app/Placement.h"
#include "engine/NMFtp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// The site manager uses this pointer without a null check, so it must be set before a site is
// added or edited there.
TForm2* Form2 = nullptr;

namespace {

QLineEdit* edit(QWidget* parent, const char* name, int width)
{
    auto* box = new QLineEdit(parent);
    named(box, name);
    // The documented widths are the least; the box grows with the dialog.
    if (width > 0)
        box->setMinimumWidth(width);
    return box;
}

// The buddy must already exist, which is why the constructor creates each box before its label
// although the label stands first in the layout.
QLabel* label(QWidget* parent, const char* name, const QString& caption, QWidget* buddy)
{
    auto* text = new QLabel(caption, parent);
    named(text, name);
    text->setBuddy(buddy);
    return text;
}

QGroupBox* group(QWidget* parent, const char* name)
{
    auto* box = new QGroupBox(parent);
    named(box, name);
    return box;
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(tr("Быстрый коннект"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(4);

    GroupBox1 = group(this, "GroupBox1");
    auto* server = new QGridLayout(GroupBox1);
    server->setContentsMargins(6, 4, 6, 4);
    HostTxt = edit(GroupBox1, "HostTxt", 161);
    PortTxt = edit(GroupBox1, "PortTxt", 0);
    PortTxt->setFixedWidth(numberBoxWidth(*PortTxt, 5, 28));
    PortTxt->setText(QStringLiteral("21"));
    RemoteDir = edit(GroupBox1, "RemoteDir", 221);
    Label1 = label(GroupBox1, "Label1", tr("Сервер:ftp://"), HostTxt);
    Label2 = label(GroupBox1, "Label2", tr("Порт:"), PortTxt);
    Label3 = label(GroupBox1, "Label3", tr("Директория:"), RemoteDir);
    server->addWidget(Label1, 0, 0);
    server->addWidget(HostTxt, 0, 1);
    server->addWidget(Label2, 0, 2);
    server->addWidget(PortTxt, 0, 3);
    server->addWidget(Label3, 1, 0);
    server->addWidget(RemoteDir, 1, 1, 1, 3);
    PassiveBox = new QCheckBox(tr("Пассивный режим"), GroupBox1);
    PassiveBox->setObjectName(QStringLiteral("PassiveBox"));
    PassiveBox->setChecked(true);
    server->addWidget(PassiveBox, 2, 1, 1, 3);
    SecurityBox = new QComboBox(GroupBox1);
    SecurityBox->setObjectName(QStringLiteral("SecurityBox"));
    // Security() and SetSecurity() cast between index and enum, so an entry added or moved here
    // needs the same change in TFtpSecurity.
    SecurityBox->addItems({tr("Только FTP (небезопасно)"), tr("FTP через TLS, если доступен"), tr("Требовать FTP через TLS"),
                           tr("Неявный FTP через TLS")});
    SecurityLabel = label(GroupBox1, "SecurityLabel", tr("Шифрование:"), SecurityBox);
    SecurityBox->setAccessibleName(tr("Шифрование:"));
    SetSecurity(TFtpSecurity::ExplicitIfOffered);
    server->addWidget(SecurityLabel, 3, 0);
    server->addWidget(SecurityBox, 3, 1, 1, 3);
    CharsetBox = new QComboBox(GroupBox1);
    named(CharsetBox, "CharsetBox");
    // In the order of platform::Charset.
    CharsetBox->addItems({tr("Авто"), QStringLiteral("UTF-8"), QStringLiteral("CP1251"), QStringLiteral("KOI8-R"),
                          QStringLiteral("CP866"), QStringLiteral("CP1250")});
    CharsetLabel = label(GroupBox1, "CharsetLabel", tr("Кодировка:"), CharsetBox);
    CharsetBox->setAccessibleName(CharsetLabel->text());
    server->addWidget(CharsetLabel, 4, 0);
    server->addWidget(CharsetBox, 4, 1, 1, 3);
    outer->addWidget(GroupBox1);

    GroupBox2 = group(this, "GroupBox2");
    auto* login = new QGridLayout(GroupBox2);
    login->setContentsMargins(6, 4, 6, 4);
    UserTxt = edit(GroupBox2, "UserTxt", 0);
    PassTxt = edit(GroupBox2, "PassTxt", 0);
    PassTxt->setEchoMode(QLineEdit::Password);
    Label4 = label(GroupBox2, "Label4", tr("Логин:"), UserTxt);
    Label5 = label(GroupBox2, "Label5", tr("Пароль:"), PassTxt);
    CheckBox2 = new QCheckBox(tr("Аноним"), GroupBox2);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    login->addWidget(Label4, 0, 0);
    login->addWidget(UserTxt, 0, 1);
    login->addWidget(CheckBox2, 0, 2);
    login->addWidget(Label5, 1, 0);
    login->addWidget(PassTxt, 1, 1);
    outer->addWidget(GroupBox2);

    GroupBox3 = group(this, "GroupBox3");
    auto* proxy = new QGridLayout(GroupBox3);
    proxy->setContentsMargins(6, 4, 6, 4);
    CheckBox1 = new QCheckBox(tr("Использовать Прокси Сервер"), GroupBox3);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    ProxyTxt = edit(GroupBox3, "ProxyTxt", 153);
    PPortTxt = edit(GroupBox3, "PPortTxt", 0);
    PPortTxt->setFixedWidth(numberBoxWidth(*PPortTxt, 5, 33));
    // Set by hand because toggled fires only on a change, and CheckBox1 starts unticked.
    ProxyTxt->setEnabled(false);
    PPortTxt->setEnabled(false);
    Label6 = label(GroupBox3, "Label6", tr("Прокси:"), ProxyTxt);
    Label7 = label(GroupBox3, "Label7", tr("Порт:"), PPortTxt);
    // Two labels read "Порт:"; a screen reader tells the proxy's apart.
    PPortTxt->setAccessibleName(tr("Порт прокси:"));
    proxy->addWidget(CheckBox1, 0, 0, 1, 4);
    proxy->addWidget(Label6, 1, 0);
    proxy->addWidget(ProxyTxt, 1, 1);
    proxy->addWidget(Label7, 1, 2);
    proxy->addWidget(PPortTxt, 1, 3);
    outer->addWidget(GroupBox3);

    auto* buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(themedIcon("dialog-ok", QStyle::SP_DialogOkButton), tr("Верно"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(themedIcon("dialog-cancel", QStyle::SP_DialogCancelButton), tr("Отменить"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // With autoDefault off, Enter goes to the default BitBtn1 even while this button has the
    // focus.
    BitBtn2->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    outer->addLayout(buttons);

    // setTabOrder links one pair at a time, so the loop chains neighbours; a new field belongs in
    // this list as well as in its layout.
    QWidget* order[] = {BitBtn1, BitBtn2, HostTxt, RemoteDir, PortTxt, UserTxt, PassTxt, CheckBox2, CheckBox1, ProxyTxt, PPortTxt, PassiveBox, SecurityBox, CharsetBox};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    growToFit(*this, QSize(317, 242));
    centreOnScreen(*this);

    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // toggled also fires when code changes the tick, so ResetFields and the site manager's
    // setChecked run these handlers too.
    connect(CheckBox2, &QCheckBox::toggled, this, &TForm2::CheckBox2Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm2::CheckBox1Click);
    // activated fires only for a pick by the user; setting the index from code leaves the port
    // alone unless SecurityBoxSelect is called as well.
    connect(SecurityBox, &QComboBox::activated, this, &TForm2::SecurityBoxSelect);
}

// Each opening starts at the host, not where the last use left the focus (the password, say).
void TForm2::showEvent(QShowEvent* event)
{
    HostTxt->setFocus();
    QDialog::showEvent(event);
}

void TForm2::ResetFields()
{
    HostTxt->clear();
    RemoteDir->clear();
    UserTxt->clear();
    PassTxt->clear();
    UserTxt->setEnabled(true);
    PassTxt->setEnabled(true);
    // If the box was ticked, this runs CheckBox2Click; if it was not, no signal comes, so the
    // login boxes are cleared and enabled directly above.
    CheckBox2->setChecked(false);
    ProxyTxt->clear();
    PPortTxt->clear();
    PassiveBox->setChecked(true);
    // The port stays as it was, unless it was implicit TLS's that the last choice put there.
    SecurityBox->setCurrentIndex(int(TFtpSecurity::ExplicitIfOffered));
    // Called by hand since setCurrentIndex does not emit activated. After implicit TLS with port
    // 990 this restores 21; a 2121 stays.
    SecurityBoxSelect();
    SetCharset(platform::Charset::automatic);
}

platform::Charset TForm2::Charset() const
{
    // With nothing selected the index is -1, which is raised to 0, the entry Авто.
    return static_cast<platform::Charset>(std::max(0, CharsetBox->currentIndex()));
}

void TForm2::SetCharset(platform::Charset charset)
{
    CharsetBox->setCurrentIndex(static_cast<int>(charset));
}

// Unticking empties both boxes rather than bringing back what was typed before the tick.
// AnonymousPassword is read at each toggle, so a changed value applies from the next one.
void TForm2::CheckBox2Click()
{
    const bool anonymous = CheckBox2->isChecked();
    UserTxt->setText(anonymous ? QStringLiteral("anonymous") : QString());
    PassTxt->setText(anonymous ? AnonymousPassword : QString());
    UserTxt->setEnabled(!anonymous);
    PassTxt->setEnabled(!anonymous);
}

// Only the enabled state changes and the proxy text stays, so whether a proxy is wanted must be
// read from CheckBox1, not from ProxyTxt being filled.
void TForm2::CheckBox1Click()
{
    ProxyTxt->setEnabled(CheckBox1->isChecked());
    PPortTxt->setEnabled(CheckBox1->isChecked());
}

void TForm2::BitBtn1Click()
{
    if (!HostTxt->text().isEmpty() && !takeTypedAddress())
        return;
    // Tested after the address has been taken apart, because that step may have changed these
    // boxes. If one is empty, the dialog stays open.
    if (!HostTxt->text().isEmpty() && !UserTxt->text().isEmpty() && !PassTxt->text().isEmpty())
        accept();
}

bool TForm2::takeTypedAddress()
{
    const std::optional<FtpAddress> typed = addressOrError(HostTxt->text());
    // The text is parsed as a whole before any box is filled, so a refused address leaves the
    // other fields as they were.
    if (!typed) {
        HostTxt->setFocus();
        return false;
    }
    fillFromAddress(*this, *typed);
    return true;
}

// Needs a selected entry, as index -1 is not caught here; the constructor selects one.
TFtpSecurity TForm2::Security() const { return TFtpSecurity(SecurityBox->currentIndex()); }

// Selects without touching the port, so a caller can set both independently. Recording the choice
// matters for the next pick: after SetSecurity(Implicit) with port 990, picking plain FTP finds
// Implicit in securityBefore_ and turns the port to 21.
void TForm2::SetSecurity(TFtpSecurity security)
{
    SecurityBox->setCurrentIndex(int(security));
    securityBefore_ = security;
}

// Swaps only the two standard ports. Picking implicit TLS turns 21 into 990, and leaving it turns
// 990 back into 21. A 990 typed under another choice stays when moving between non-implicit
// choices, because securityBefore_ was not Implicit.
void TForm2::SecurityBoxSelect()
{
    const TFtpSecurity chosen = Security();
    const QString port = PortTxt->text().trimmed();
    if (chosen == TFtpSecurity::Implicit && port == QLatin1String("21"))
        PortTxt->setText(QStringLiteral("990"));
    else if (securityBefore_ == TFtpSecurity::Implicit && chosen != TFtpSecurity::Implicit && port == QLatin1String("990"))
        PortTxt->setText(QStringLiteral("21"));
    // Updated last, since the test above still needs the previous choice.
    securityBefore_ = chosen;
}
