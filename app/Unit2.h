#pragma once
// Quick connect: the server, the login, the proxy and the data connection's mode; reused by the site manager to enter sites.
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

protected:
    void showEvent(QShowEvent* event) override;
};

extern TForm2* Form2;
