#pragma once
// Quick connect: the server, the login, the proxy, the data connection's mode, the
// encryption and the names' character set; reused by the site manager to enter sites.
#include "engine/NMFtp.h"
#include "platform/Charset.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm2 : public QDialog {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);

    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* HostTxt = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* PortTxt = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* RemoteDir = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* UserTxt = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* PassTxt = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* ProxyTxt = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* PPortTxt = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    // The client opens the data connections: what works behind a router.
    QCheckBox* PassiveBox = nullptr;
    // Whether and how the connection is encrypted, the choices in the order of TFtpSecurity.
    QLabel* SecurityLabel = nullptr;
    QComboBox* SecurityBox = nullptr;
    // The character set of the server's names; Авто reads UTF-8 where it is valid, else CP1251.
    QLabel* CharsetLabel = nullptr;
    QComboBox* CharsetBox = nullptr;

    // Placed in PassTxt by the anonymous box.
    QString AnonymousPassword = QStringLiteral("tolvex@localhost");

    platform::Charset Charset() const;
    void SetCharset(platform::Charset charset);

    void ResetFields();
    void CheckBox2Click();
    void CheckBox1Click();
    void BitBtn1Click();
    TFtpSecurity Security() const;
    void SetSecurity(TFtpSecurity security);
    // A choice was picked: the port follows implicit TLS's 990 while it is the standard one.
    void SecurityBoxSelect();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The host box may hold a whole address ("host:2121", "[::1]:2121", "ftp://host/pub"): its
    // parts go to their boxes, a port typed there winning over the port box. False after a
    // refused one, which the error box explains.
    bool takeTypedAddress();
    // The choice before the user's latest pick.
    TFtpSecurity securityBefore_{};
};

extern TForm2* Form2;
