#pragma once
// A server's certificate that could not be verified, shown with what a user needs to decide:
// whom it names and who signed it, how long it holds, the names it is good for, its
// fingerprint and why it failed. Trust once lasts for the connection; trust always keeps the
// fingerprint for the host and port in the file tolvex-cli reads too.
#include <QDialog>

class QPushButton;

namespace platform {
struct TlsCertificate;
}

class CertificateDialog : public QDialog {
    Q_OBJECT

public:
    // The dialog's results besides Rejected (cancel: the connection is refused).
    enum Answer { TrustOnce = 2, TrustAlways = 3 };

    CertificateDialog(const platform::TlsCertificate& certificate, const QString& place, QWidget* parent);

    QPushButton* TrustOnceButton = nullptr;
    QPushButton* TrustAlwaysButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
