/*
 * Asks in a modal warning whether to go on without encryption, and counts anything but a click on
 * the proceed button as a refusal. The answer is read from the clicked button once the box has
 * closed, and the checkbox matters only together with a yes.
 */
#include "app/UnencryptedQuestion.h"

#include "app/Prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

bool askContinueUnencrypted(const QString& place, const QString& reply, bool offerRemember, bool& remember)
{
    // Both values go into one arg() call, so a %2 inside place stays as it is instead of being
    // replaced by the reply.
    const QString text = QCoreApplication::translate("UnencryptedQuestion",
                                                     "Сервер %1 не поддерживает шифрование (ответ: %2). Если продолжить, "
                                                     "пароль и файлы будут переданы по сети в открытом виде.")
                             .arg(place, reply);
    QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("UnencryptedQuestion", "Шифрование недоступно"), text,
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("UnencryptedQuestion"));
    // The reply is the server's own text; any markup in it shows as plain characters.
    box.setTextFormat(Qt::PlainText);
    QPushButton* proceed =
        box.addButton(QCoreApplication::translate("UnencryptedQuestion", "Продолжить без шифрования"), QMessageBox::AcceptRole);
    proceed->setObjectName(QStringLiteral("ContinueButton"));
    QPushButton* cancel =
        box.addButton(QCoreApplication::translate("UnencryptedQuestion", "Отменить"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    // Enter keeps the password to itself, wherever the focus is.
    proceed->setAutoDefault(false);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    QCheckBox* keep = nullptr;
    if (offerRemember) {
        keep = new QCheckBox(QCoreApplication::translate("UnencryptedQuestion", "Запомнить для этого сайта"), &box);
        keep->setObjectName(QStringLiteral("RememberBox"));
        box.setCheckBox(keep);
    }
    prompts().showModal(box);
    const bool goOn = box.clickedButton() == proceed;
    // Written on every path: false after a refusal, even with the box ticked, and false when no
    // checkbox was offered.
    remember = goOn && keep && keep->isChecked();
    return goOn;
}
