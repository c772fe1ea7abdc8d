/*
 * Moves a typed address into the quick connect form. addressOrError() parses the text and reports
 * a refusal itself, and fillFromAddress() writes the parsed parts to the controls.
 */
#include "app/AddressFields.h"

#include "app/Prompts.h"
#include "app/Unit2.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

void fillFromAddress(TForm2& form, const FtpAddress& address)
{
    // Plain FTP leaves the encryption choice alone, so such an address does not undo one made
    // before.
    if (address.scheme != FtpScheme::Ftp) {
        form.SecurityBox->setCurrentIndex(
            int(address.scheme == FtpScheme::Ftps ? TFtpSecurity::Implicit : TFtpSecurity::ExplicitRequired));
        // Comes before the port line, so a port named in the address is written last.
        form.SecurityBoxSelect();
    }
    form.HostTxt->setText(QString::fromStdString(address.host));
    if (address.port)
        form.PortTxt->setText(QString::number(*address.port));
    if (address.path)
        form.RemoteDir->setText(QString::fromStdString(*address.path));
    if (address.user) {
        form.CheckBox2->setChecked(false);  // a named login, not the anonymous one
        form.UserTxt->setText(QString::fromStdString(*address.user));
    }
}

std::optional<FtpAddress> addressOrError(const QString& text)
{
    try {
        return ParseFtpAddress(text.toStdString(), "address", true);
    } catch (const EAddressError& e) {
        prompts().error(QString::fromStdString(e.Message));
        return std::nullopt;
    }
}
