// SPDX-License-Identifier: MIT
// What a screen reader finds: Korvana is started with its order and filters open, and its
// accessibility tree is walked over AT-SPI, the bus assistive technologies read. Every window
// and popup is there with its role and name, and so is each control of the filters. Run by
// accessibility_test.sh, which gives it a display and a session bus of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <algorithm>
#include <string>
#include <vector>

namespace {

// Decodes replies from the accessibility bus into Reference and Relation values, which Walker
// follows from the registry root down to Korvana's controls. Each accessible visited becomes one
// Node in a flat list, parent before children, with its depth kept so the tree can be printed
// again. The test starts the probe, waits for its "ready" line, walks, ends the probe, and only
// then searches the list. A Reference is the address used for each further call: the bus name of
// the owning process and the object path inside it.
struct Reference {
    QString service;
    QDBusObjectPath path;
};

// Fields are read in the order they travel, service before path; swapping them would no longer
// match the structure on the bus.
const QDBusArgument& operator>>(const QDBusArgument& argument, Reference& reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

// The test only reads References, but qDBusRegisterMetaType needs both stream directions to
// compile.
QDBusArgument& operator<<(QDBusArgument& argument, const Reference& reference)
{
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

/// One relation of an accessible: its kind and whom it points to.
struct Relation {
    unsigned kind = 0;
    QList<Reference> targets;
};

// The targets are an array of structures, so this relies on Reference's own operator>> for each
// element.
const QDBusArgument& operator>>(const QDBusArgument& argument, Relation& relation)
{
    argument.beginStructure();
    argument >> relation.kind >> relation.targets;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const Relation& relation)
{
    argument.beginStructure();
    argument << relation.kind << relation.targets;
    argument.endStructure();
    return argument;
}

/// AT-SPI's relation kind of a control to the label that names it.
constexpr unsigned kLabelledBy = 2;

// A copy in plain strings, so the checks can run after the process and the bus connection are
// gone.
struct Node {
    std::string role;
    std::string name;
    int depth = 0;
    std::vector<std::string> labels;  ///< names of the labels that name it
};

// Each question is a blocking call on the one connection. A failed or empty reply gives an empty
// string or list, so an accessible that vanishes during the walk does not stop it.
class Walker {
public:
    explicit Walker(QDBusConnection bus) : m_bus(std::move(bus)) {}

    std::vector<Reference> Children(const Reference& of) const
    {
        const QDBusMessage reply = Call(of, "GetChildren");
        std::vector<Reference> children;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // A compound reply arrives still marshalled as a QDBusArgument; qdbus_cast unpacks it
            // through the operators above.
            const auto list =
                qdbus_cast<QList<Reference>>(reply.arguments().front().value<QDBusArgument>());
            children.assign(list.begin(), list.end());
        }
        return children;
    }

    std::string Role(const Reference& of) const
    {
        const QDBusMessage reply = Call(of, "GetRoleName");
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                   ? reply.arguments().front().toString().toStdString()
                   : std::string();
    }

    // Name is a property, not a method, so it is fetched through the standard Properties interface
    // instead of Call. The answer is a variant inside the reply, hence the extra unwrapping
    // compared with Role.
    std::string Name(const Reference& of) const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            of.service, of.path.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        const QDBusMessage reply = m_bus.call(get);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                   ? reply.arguments()
                         .front()
                         .value<QDBusVariant>()
                         .variant()
                         .toString()
                         .toStdString()
                   : std::string();
    }

    // Relations hold only references, so each label's text costs one more call to Name. Relations
    // of other kinds are passed over.
    std::vector<std::string> Labels(const Reference& of) const
    {
        const QDBusMessage reply = Call(of, "GetRelationSet");
        std::vector<std::string> labels;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const auto relations =
                qdbus_cast<QList<Relation>>(reply.arguments().front().value<QDBusArgument>());
            for (const Relation& relation : relations) {
                if (relation.kind == kLabelledBy) {
                    for (const Reference& label : relation.targets) {
                        labels.push_back(Name(label));
                    }
                }
            }
        }
        return labels;
    }

    void Walk(const Reference& from, int depth, std::vector<Node>& nodes) const
    {
        // Bounds the walk even if the tree is very deep or loops back on itself: depths 0 to 12
        // are recorded, and nothing is added once the list holds more than 2000 nodes.
        if (depth > 12 || nodes.size() > 2000) {
            return;
        }
        // The parent goes in before its children, which is what lets depth alone reproduce the
        // tree as indented text.
        nodes.push_back({Role(from), Name(from), depth, Labels(from)});
        for (const Reference& child : Children(from)) {
            Walk(child, depth + 1, nodes);
        }
    }

private:
    // The reference's service is the destination, so one Walker can question the registry and
    // applications alike. Errors come back as a message of another type, which callers check
    // before reading arguments.
    QDBusMessage Call(const Reference& of, const char* method) const
    {
        return m_bus.call(QDBusMessage::createMethodCall(
            of.service, of.path.path(), QStringLiteral("org.a11y.atspi.Accessible"),
            QLatin1String(method)));
    }

    QDBusConnection m_bus;
};

// Both strings must match exactly, including letter case.
bool Has(const std::vector<Node>& nodes, const std::string& role, const std::string& name)
{
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const Node& n) { return n.role == role && n.name == name; });
}

}  // namespace

// These specialise a Qt template, so they must stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Reference)
Q_DECLARE_METATYPE(Relation)

TEST(AccessibilityTest, EveryWindowAndTheFiltersAreFoundByRoleAndName)
{
    // The session bus is asked only for the address; the accessibility tree itself is on a
    // separate bus.
    const QDBusReply<QString> address =
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (!address.isValid()) {
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) on this session bus";
    }
    QProcess korvana;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Qt otherwise exposes its tree only when an assistive technology is announced as active, and
    // none is running here.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KORVANA_ASSUME_ONLINE"), QStringLiteral("1"));
    // The names expected below are the English texts, so the desktop's own language must not carry
    // over.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    // On a real display libxkbcommon-x11 hands strndup a counted name with no end mark, which
    // the sanitizer's strict string checks take for an overflow; the rest of its checks stay.
    QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    sanitizer.replace(QStringLiteral("strict_string_checks=1"),
                      QStringLiteral("strict_string_checks=0"));
    // An unset variable reads as empty and is left unset.
    if (!sanitizer.isEmpty()) {
        environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer);
    }
    korvana.setProcessEnvironment(environment);
    // Errors show up in the test's own output, while standard output stays readable for the
    // "ready" line.
    korvana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    korvana.start(QStringLiteral(A11Y_PROBE), {});
    ASSERT_TRUE(korvana.waitForStarted(10000));
    // Walking earlier could miss the filters, which the probe opens only after a delay. If an
    // assertion returns here, QProcess's destructor kills the child.
    ASSERT_TRUE(korvana.waitForReadyRead(60000));
    EXPECT_EQ(korvana.readLine().trimmed().toStdString(), "ready 1");

    qDBusRegisterMetaType<Reference>();
    qDBusRegisterMetaType<QList<Reference>>();
    qDBusRegisterMetaType<Relation>();
    qDBusRegisterMetaType<QList<Relation>>();
    std::vector<Node> nodes;
    {
        // The walker holds a reference to the connection, so it lives in this inner block: the
        // connection can close only after its last holder is gone.
        const Walker walker(QDBusConnection::connectToBus(address.value(), QStringLiteral("a11y")));
        // The registry's root has the running applications as its children.
        const Reference root{QStringLiteral("org.a11y.atspi.Registry"),
                             QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
        for (const Reference& application : walker.Children(root)) {
            if (walker.Name(application) == "korvana") {
                walker.Walk(application, 0, nodes);
            }
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
    // Ended as a terminal ends it: its Workspace goes with it.
    korvana.terminate();
    // A process that ignores the polite request is killed, so it does not outlive the test.
    if (!korvana.waitForFinished(10000)) {
        korvana.kill();
        korvana.waitForFinished(10000);
    }
    // Printed with each failed check to show what was really found. A node at depth 2 is indented
    // by four spaces, followed by its role, its quoted name and its labels.
    std::string tree;
    for (const Node& node : nodes) {
        tree += std::string(static_cast<std::size_t>(node.depth) * 2, ' ') + node.role + " '" +
                node.name + "'";
        for (const std::string& label : node.labels) {
            tree += " labelled by '" + label + "'";
        }
        tree += '\n';
    }
    // Fatal, since the checks below mean nothing on an empty list. The child has already ended by
    // now.
    ASSERT_FALSE(nodes.empty()) << "Korvana was not found on the accessibility bus";
    // Only the start of the title is compared, so a version after the name does not matter.
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const Node& n) {
        return n.role == "frame" && n.name.rfind("Korvana", 0) == 0;
    })) << tree;
    EXPECT_TRUE(Has(nodes, "dialog", "Order and filters")) << tree;
    // A combo box reads its choice as its name; the label beside it names it (on Linux,
    // Qt's way, which screen readers follow).
    for (const char* label : {"Order by:", "Duration:", "Published:"}) {
        // Looks among the labels, not the name, because the name changes with the chosen entry.
        EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(),
                                [label](const Node& n) {
                                    return n.role == "combo box" &&
                                           std::find(n.labels.begin(), n.labels.end(), label) !=
                                               n.labels.end();
                                }))
            << label << "\n"
            << tree;
    }
    EXPECT_TRUE(Has(nodes, "push button", "Search")) << tree;
    EXPECT_TRUE(Has(nodes, "text", "Search words")) << tree;
}

// Qt's D-Bus and process classes need an application object, so it is made before any test runs.
// No event loop is started; the test uses blocking calls.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
