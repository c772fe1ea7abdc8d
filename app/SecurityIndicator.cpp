/*
 * Shows a connection's encryption as a padlock with a tool tip. follow() takes a snapshot of the
 * connection and subscribes to nothing, so it has to be called again after each change. The
 * picture comes from the icon theme where that has a fitting one; otherwise it is drawn here.
 */
#include "app/SecurityIndicator.h"

#include "app/Display.h"
#include "engine/NMFtp.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace {

constexpr int Side = 16;

// The style has no padlock of its own: one drawn in the palette's text colour, so a dark
// palette shows it too.
QPixmap drawnPadlock(const QWidget& widget, bool closed)
{
    const qreal scale = widget.devicePixelRatioF();
    QPixmap picture(int(Side * scale), int(Side * scale));
    // From here on the painter works in 16 by 16 units whatever the scale: at 1.5 the pixmap has
    // 24 by 24 pixels.
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = widget.palette().color(QPalette::WindowText);
    painter.setPen(QPen(ink, 1.6));
    // Closed: up from (5,8) to (5,5), over the top in a half circle of radius 3 to (11,5), then
    // down to (11,8). Open: the same raised by 3 and without the right leg.
    QPainterPath shackle;
    const qreal lift = closed ? 0 : 3;
    shackle.moveTo(5, 8 - lift);
    shackle.lineTo(5, 5 - lift);
    shackle.arcTo(5, 2 - lift, 6, 6, 180, -180);
    if (closed)
        shackle.lineTo(11, 8);
    painter.drawPath(shackle);
    // The brush is set only after the shackle is drawn: drawPath would have filled its arch.
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(3, 7.5, 10, 7.5), 1.5, 1.5);
    return picture;
}

QPixmap padlock(const QWidget& widget, bool closed)
{
    static const QStringList closedNames{QStringLiteral("channel-secure-symbolic"), QStringLiteral("security-high")};
    static const QStringList openNames{QStringLiteral("channel-insecure-symbolic"), QStringLiteral("security-low")};
    for (const QString& name : closed ? closedNames : openNames) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name).pixmap(Side, Side);
    }
    return drawnPadlock(widget, closed);
}

}  // namespace

SecurityIndicator::SecurityIndicator(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("SecurityIndicator"));
    setFixedSize(Side + 6, Side);
    setAlignment(Qt::AlignCenter);
    hide();
}

void SecurityIndicator::follow(const TNMFTP& ftp)
{
    // Set before the early return, so that a closed connection also resets what encrypted()
    // reports.
    encrypted_ = ftp.Connected && ftp.Encrypted();
    setVisible(ftp.Connected);
    if (!ftp.Connected)
        return;
    setPixmap(padlock(*this, encrypted_));
    QString tip;
    if (encrypted_) {
        const platform::TlsSession& session = *ftp.Tls();
        const platform::TlsCertificate certificate = session.peerCertificate();
        setAccessibleName(tr("Соединение зашифровано"));
        // All five texts go into one arg() call: in a chain of calls, a "%5" inside the
        // certificate's subject would be taken for a place to fill.
        tip = tr("Соединение зашифровано\nПротокол: %1\nШифр: %2\n%3\nВладелец: %4\nОтпечаток SHA-256: %5")
                  .arg(QString::fromStdString(session.version()), QString::fromStdString(session.cipher()),
                       ftp.TrustedByUser() ? tr("Сертификат не проверен: вы ему доверились") : tr("Сертификат проверен"),
                       displayText(certificate.subject), QString::fromStdString(certificate.fingerprint));
    } else {
        setAccessibleName(tr("Соединение не зашифровано"));
        tip = tr("Соединение не зашифровано: пароль и файлы передаются в открытом виде");
    }
    setToolTip(tip);
    setAccessibleDescription(tip);
}
