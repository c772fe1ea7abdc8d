#pragma once
// The status bar's padlock: closed while the connection is encrypted, open while it is not,
// gone without a connection. Its tool tip says what was negotiated and how the certificate
// was accepted; a screen reader reads the state as its name.
#include <QLabel>

class TNMFTP;

class SecurityIndicator : public QLabel {
    Q_OBJECT

public:
    explicit SecurityIndicator(QWidget* parent);

    // The state of ftp's connection as it is now.
    void follow(const TNMFTP& ftp);
    bool encrypted() const { return encrypted_; }

private:
    bool encrypted_ = false;
};
