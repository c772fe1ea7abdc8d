#include "app/Unit3.h"

#include "app/Fit.h"
#include "app/Named.h"
#include "app/Placement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(tr("Внимание !!!"));
    auto* outer = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setMinimumWidth(225);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    outer->addWidget(Label1);
    auto* row = new QHBoxLayout;
    auto button = [this, row](const char* name, const QString& caption, int result) {
        auto* b = new QPushButton(caption, this);
        named(b, name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        row->addWidget(b);
        return b;
    };
    Button1 = button("Button1", tr("Перезаписать"), Overwrite);
    Button2 = button("Button2", tr("Продолжить"), Continue);
    Button3 = button("Button3", tr("Пропустить"), Skip);
    outer->addLayout(row);
    fit();
}

// The name asked about changes with each use; the box takes the size it needs for it.
void TForm3::showEvent(QShowEvent* event)
{
    fit();
    QDialog::showEvent(event);
}

void TForm3::fit()
{
    growToFit(*this, QSize(248, 90));
    centreOnScreen(*this);
}

void TForm3::reject() { done(Skip); }
