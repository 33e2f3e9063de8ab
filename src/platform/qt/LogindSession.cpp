#include "platform/qt/LogindSession.h"

#include "platform/IDesktopSession.h"

#include <QDBusMessage>
#include <QString>
#include <QVariant>

namespace nimbrel {
namespace {

QDBusMessage ManagerCall(const char* method) {
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QString::fromLatin1(method));
}

} // namespace

LogindSession::LogindSession(QDBusConnection bus) : m_bus(std::move(bus)) {}

void LogindSession::Request(std::uint32_t flags) {
    QDBusMessage call;
    if (flags == EWX_LOGOFF) {
        // logind takes "auto" for the session the caller belongs to.
        QString session = qEnvironmentVariable("XDG_SESSION_ID");
        if (session.isEmpty())
            session = QStringLiteral("auto");
        call = ManagerCall("TerminateSession");
        call << session;
    } else if (flags == EWX_SHUTDOWN) {
        call = ManagerCall("PowerOff");
        call << true; // interactive: logind may ask the user to authorise it
    } else {
        return;
    }
    call.setInteractiveAuthorizationAllowed(true);
    // Sent without waiting for the reply: the session may be asked to close its windows first,
    // this one among them, and the answer changes nothing here.
    m_bus.send(call);
}

} // namespace nimbrel
