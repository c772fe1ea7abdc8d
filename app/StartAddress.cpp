#include "app/StartAddress.h"

#include "app/Prompts.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "engine/FtpAddress.h"

#include <QCheckBox>
#include <QLineEdit>

void openStartAddress(TForm1& window, TForm2& quickConnect, const QString& address)
{
    FtpAddress parsed;
    try {
        parsed = ParseFtpAddress(address.toStdString(), "address", true);
    } catch (const EAddressError& e) {
        prompts().error(QString::fromStdString(e.Message));
        return;
    }
    quickConnect.ResetFields();
    // ftp:// keeps quick connect's TLS where offered, as tolvex-cli does.
    if (parsed.scheme == FtpScheme::Ftps)
        quickConnect.SetSecurity(TFtpSecurity::Implicit);
    else if (parsed.scheme == FtpScheme::Ftpes)
        quickConnect.SetSecurity(TFtpSecurity::ExplicitRequired);
    const std::uint16_t standardPort = parsed.scheme == FtpScheme::Ftps ? 990 : 21;
    quickConnect.HostTxt->setText(QString::fromStdString(parsed.host));
    quickConnect.PortTxt->setText(QString::number(parsed.port.value_or(standardPort)));
    quickConnect.RemoteDir->setText(QString::fromStdString(parsed.path.value_or(std::string())));
    if (parsed.user)
        quickConnect.UserTxt->setText(QString::fromStdString(*parsed.user));
    else
        quickConnect.CheckBox2->setChecked(true);  // an address without a user is an anonymous login
    window.OpenQuickConnect();
}
