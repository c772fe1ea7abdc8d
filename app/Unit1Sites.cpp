#include "app/Unit1.h"

#include "app/Unit5.h"
#include "app/PortNumber.h"

void TForm1::SiteManagerButtonClick()
{
    if (Form5->ShowModal() != QDialog::Accepted)
        return;
    const int i = Form5->SelectedRow();
    if (i < 0)
        return;
    NMFTP1->Host = Form5->Caption(i);
    InitialDir = Form5->SubText(i, 0);
    NMFTP1->Port = portNumber(Form5->SubText(i, 1));
    NMFTP1->UserID = Form5->SubText(i, 2);
    NMFTP1->Password = SitePasswords[std::size_t(i)];
    NMFTP1->Passive = Form5->Passive(i);
    SiteCharset = Form5->Charset(i);
    // A site without the proxy flag goes direct, not through the proxy of an earlier connection.
    if (Form5->SubText(i, 3) == "1") {
        NMFTP1->Proxy = Form5->SubText(i, 4);
        NMFTP1->ProxyPort = portNumber(Form5->SubText(i, 5));
    } else {
        NMFTP1->Proxy.clear();
        NMFTP1->ProxyPort = 0;
    }
    Connect();
}
