/*
 * Gives window tests one shared application, folders of their own and helpers that drive the forms
 * as a user would. The fixture's constructor makes the application on first use and then redirects
 * the home, settings and data folders and the current directory. createForms() fills the globals
 * Form1 to Form5, which quickConnect() relies on, and the destructor takes the forms down while
 * the scripted prompts are still installed.
 */
#include "tests/gui/support/GuiTest.h"

#include "app/Application.h"
#include "app/QtPump.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"
#include "app/Unit4.h"
#include "app/Unit5.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QToolButton>
#include <QSplitter>
#include <QTest>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

namespace tolvex::test {

// The work sits in initialisers of local statics, so calls after the first do nothing. The pump
// comes after the application and is thus built only once that exists.
void ensureApplication()
{
    // Static because a Qt application object keeps referring to argc and argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "tolvex-test";
    static char* argv[] = {name, nullptr};
    static Application* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The user's own password store is never touched: only a test run inside a private
        // Secret Service keeps its session bus.
        if (!std::getenv("TOLVEX_TEST_SECRET_SERVICE"))
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvex-test-bus", 1);
        // The documented Russian texts, whatever language the machine running the tests
        // prefers; only while the window picks its language, so system messages stay as they are.
        const char* language = std::getenv("LANGUAGE");
        // Copied because the setenv below may invalidate the pointer getenv returned; afterwards
        // the pointer only tells whether the variable was set, so that an unset one goes back to
        // unset and not to empty.
        const std::string previous = language ? language : "";
        setenv("LANGUAGE", "ru", 1);
        auto* application = new Application(argc, argv);
        if (language)
            setenv("LANGUAGE", previous.c_str(), 1);
        else
            unsetenv("LANGUAGE");
        return application;
    }();
    static QtPump pump;
    (void)app;
}

namespace {

// Runs the function when a User event arrives and leaves other events to QObject. It holds only a
// reference, so the function must outlive the handler; asEvent ensures that by sending the event
// before it returns.
class Handler : public QObject {
public:
    explicit Handler(const std::function<void()>& f) : f_(f) {}
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        f_();
        return true;
    }

private:
    const std::function<void()>& f_;
};

}  // namespace

void asEvent(const std::function<void()>& f)
{
    Handler handler(f);
    // May live on the stack: sendEvent delivers at once and takes no ownership, unlike postEvent.
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&handler, &event);
}

void expectNamedForScreenReaders(QWidget& window)
{
    // Names must be unique within a role: a button and an edit field may both be called "Host",
    // two buttons may not.
    std::set<std::pair<QAccessible::Role, QString>> seen;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Visibility is asked relative to the window, so this also works on a window that is not
        // shown itself.
        if (!w->isVisibleTo(&window) || qobject_cast<QSplitterHandle*>(w))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        // Buttons are checked even when they take no keyboard focus; other controls only when they
        // can.
        if (!a || !(a->state().focusable || a->role() == QAccessible::Button))
            continue;
        const QString name = a->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << window.objectName().toStdString() << ": " << w->objectName().toStdString()
                                     << " " << w->metaObject()->className();
        EXPECT_TRUE(seen.insert({a->role(), name}).second)
            << window.objectName().toStdString() << ": " << name.toStdString();
    }
}

void quickConnect(ScriptedPrompts& prompts, std::uint16_t port, const QString& folder, const QString& user,
                  const QString& password, bool passive, TFtpSecurity security,
                  const std::function<void()>& answerLater)
{
    // Checks the defaults the dialog opens with before replacing them. The lambda refers to this
    // call's parameters, so the dialog has to run during the click below and not later.
    prompts.dialogResult(QDialog::Accepted, [&](QDialog&) {
        EXPECT_TRUE(Form2->PassiveBox->isChecked());
        EXPECT_EQ(Form2->Security(), TFtpSecurity::ExplicitIfOffered);
        Form2->PassiveBox->setChecked(passive);
        Form2->SetSecurity(security);
        Form2->HostTxt->setText(QStringLiteral("127.0.0.1"));
        Form2->PortTxt->setText(QString::number(port));
        Form2->RemoteDir->setText(folder);
        Form2->UserTxt->setText(user);
        Form2->PassTxt->setText(password);
    });
    // Answers are taken from the front of the queue, so these must be added after the dialog's
    // own.
    if (answerLater)
        answerLater();
    QTest::mouseClick(Form1->QuickConnectButton, Qt::LeftButton);
}

bool waitFor(const std::function<bool()>& ready, int ms) { return QTest::qWaitFor(ready, ms); }

GuiTest::GuiTest() : previousDir_(QDir::currentPath())
{
    ensureApplication();
    const std::string home = home_.path().string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    QDir::setCurrent(QString::fromStdString(local_.path().string()));
}

// The prompts go last, so that anything asked while the forms are being destroyed still gets a
// scripted answer. The globals are cleared so that no later test sees a deleted form, and the
// current directory moves back before the temporary folders are removed with the members.
GuiTest::~GuiTest()
{
    form1_.reset();
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    Form4 = nullptr;
    Form5 = nullptr;
    QDir::setCurrent(previousDir_);
    prompts_.reset();
}

void GuiTest::createForms()
{
    form1_ = std::make_unique<TForm1>();
    Form1 = form1_.get();
    // The documented order: one file after another over the main connection. Tests of the
    // queue ask for more.
    Form1->Parallel = 1;
    Form2 = new TForm2(Form1);
    Form3 = new TForm3(Form1);
    Form4 = new TForm4(Form1);
    Form5 = new TForm5(Form1);
}

}  // namespace tolvex::test
