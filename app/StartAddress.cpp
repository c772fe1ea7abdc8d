#include "app/StartAddress.h"

#include "app/AddressFields.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "engine/FtpAddress.h"

#include <QCheckBox>
#include <QLineEdit>

void openStartAddress(TForm1& window, TForm2& quickConnect, const QString& address)
{
    const std::optional<FtpAddress> typed = addressOrError(address);
    if (!typed)
        return;
    const FtpAddress& parsed = *typed;
    quickConnect.ResetFields();
    // ftp:// keeps quick connect's TLS where offered, as tolvex-cli does.
    fillFromAddress(quickConnect, parsed);
    if (!parsed.port)
        quickConnect.PortTxt->setText(QString::number(parsed.scheme == FtpScheme::Ftps ? 990 : 21));
    if (!parsed.user)
        quickConnect.CheckBox2->setChecked(true);  // an address without a user is an anonymous login
    window.OpenQuickConnect();
}
