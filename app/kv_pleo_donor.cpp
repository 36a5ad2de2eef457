/*
 * Builds the application's single window, a QStackedWidget filled by a Navigator, and the static
 * route table the Navigator calls to turn a route name and a QVariant argument into a page.
 * buildRoute first runs checkArgument, which accepts a name only if it is known and its argument
 * has the exact type that route needs. Only after that check does buildRoute construct the screen,
 * reading the argument with value<T>(). Either step throws RouteError, so a bad name or argument
 * never produces a half-built page.
 */
#include "kv_pleo_donor.h"

#include "kv_client.h"
#include "kv_donor.h"
#include "kv_receipt.h"
#include "screens/client/client_edit_screen.h"
#include "screens/client/login_screen.h"
#include "screens/donors/donor_detail_screen.h"
#include "screens/donors/donor_edit_screen.h"
#include "screens/donors/donors_screen.h"
#include "screens/import/import_screen.h"
#include "screens/main/home_screen.h"
#include "screens/main/profile_screen.h"
#include "screens/main/splash_screen.h"
#include "screens/receipts/receipt_edit_screen.h"
#include "screens/staff/staff_screen.h"
#include "widgets/loading_spinner.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Compares the exact stored type, so a QVariant holding some other type that could convert to T is
// still rejected.
template <typename T> bool holds(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<T>();
}

// Covers both a default-constructed QVariant and one that holds a null value, so either means no
// argument for the optional routes.
bool isAbsent(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

[[noreturn]] void wrongArgument(const QString& name)
{
    throw RouteError("the route " + name.toStdString() + " was given an argument of the wrong type");
}

// Checks a route's argument against its table entry; false for a name in neither table.
bool checkArgument(const QString& name, const QVariant& argument)
{
    // These routes take no argument, so whatever is passed is accepted unchecked.
    static const QStringList named{"/",
                                   "/DonorsScreen",
                                   "/HomeScreen",
                                   "/LoginScreen",
                                   "/ProfileScreen",
                                   "/LoadingSpinner",
                                   "/ImportScreen",
                                   "/StaffScreen"};
    if (named.contains(name))
        return true;
    if (name == QLatin1String("/ClientEditScreen")) {
        if (!holds<KVClient>(argument))
            wrongArgument(name);
        return true;
    }
    if (name == QLatin1String("/DonorDetailScreen")) {
        if (!holds<KVDonor>(argument))
            wrongArgument(name);
        return true;
    }
    if (name == QLatin1String("/DonorEditScreen")) {
        // The donor is optional here: an absent argument opens an empty form, and anything else
        // must be a KVDonor.
        if (!isAbsent(argument) && !holds<KVDonor>(argument))
            wrongArgument(name);
        return true;
    }
    if (name == QLatin1String("/ReceiptEditScreen")) {
        // The argument must be exactly a QVariantMap; a QVariantHash or another map type fails
        // this test.
        if (argument.metaType() != QMetaType::fromType<QVariantMap>())
            wrongArgument(name);
        const QVariantMap map = argument.toMap();
        // A key missing from the map yields an invalid QVariant, so "donor" is required while
        // "receipt" and "replaces" below may be left out or null.
        if (!holds<KVDonor>(map.value(QStringLiteral("donor"))))
            wrongArgument(name);
        const QVariant receipt = map.value(QStringLiteral("receipt"));
        if (!isAbsent(receipt) && !holds<KVReceipt>(receipt))
            wrongArgument(name);
        const QVariant replaces = map.value(QStringLiteral("replaces"));
        if (!isAbsent(replaces) && !holds<KVReceipt>(replaces))
            wrongArgument(name);
        return true;
    }
    // An unknown name is not an error here; buildRoute turns this false into the "no route named"
    // RouteError.
    return false;
}

} // namespace

KVPLEODonor::KVPLEODonor(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("kv_pleo_donor"));
    setWindowTitle(QStringLiteral("Donor Management System"));
    setMinimumSize(1250, 700);
    // Zero margins let the stacked pages fill the whole window.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(this);
    _stack->setObjectName(QStringLiteral("navigation_stack"));
    layout->addWidget(_stack);
    // buildRoute is static, so a plain function pointer is handed over and the Navigator needs no
    // KVPLEODonor to build pages.
    _navigator = new Navigator(_stack, &KVPLEODonor::buildRoute, this);
}

QSize KVPLEODonor::initialSize(const QSize& available)
{
    // Clamps to the free area first and then raises to the minimum. For example, 1920 x 1080 gives
    // 1400 x 900, 1280 x 720 gives 1280 x 720, and 1024 x 600 becomes 1250 x 700 even though that
    // exceeds the screen.
    return QSize(1400, 900).boundedTo(available).expandedTo(QSize(1250, 700));
}

void KVPLEODonor::start()
{
    startAt(QStringLiteral("/"));
}

void KVPLEODonor::startAt(const QString& route, const QVariant& argument)
{
    // Goes through replaceAll, so a second call to start or startAt replaces the route that was
    // opened before.
    _navigator->replaceAll(route, argument);
}

QWidget* KVPLEODonor::buildRoute(const QString& name, const QVariant& argument)
{
    if (!checkArgument(name, argument))
        throw RouteError("no route named " + name.toStdString());
    if (name == QLatin1String("/"))
        return new SplashScreen;
    if (name == QLatin1String("/LoginScreen"))
        return new LoginScreen;
    if (name == QLatin1String("/HomeScreen"))
        return new HomeScreen;
    if (name == QLatin1String("/ProfileScreen"))
        return new ProfileScreen;
    if (name == QLatin1String("/StaffScreen"))
        return new StaffScreen;
    if (name == QLatin1String("/ClientEditScreen"))
        return new ClientEditScreen(argument.value<KVClient>());
    if (name == QLatin1String("/DonorsScreen"))
        return new DonorsScreen;
    if (name == QLatin1String("/ImportScreen"))
        return new ImportScreen;
    if (name == QLatin1String("/DonorDetailScreen"))
        return new DonorDetailScreen(argument.value<KVDonor>());
    if (name == QLatin1String("/DonorEditScreen"))
        return new DonorEditScreen(isAbsent(argument) ? std::nullopt
                                                      : std::optional<KVDonor>(argument.value<KVDonor>()));
    if (name == QLatin1String("/ReceiptEditScreen")) {
        const QVariantMap map = argument.toMap();
        const QVariant receipt = map.value(QStringLiteral("receipt"));
        auto* form = new ReceiptEditScreen(map.value(QStringLiteral("donor")).value<KVDonor>(),
                                           isAbsent(receipt) ? std::nullopt
                                                             : std::optional<KVReceipt>(receipt.value<KVReceipt>()));
        const QVariant replaces = map.value(QStringLiteral("replaces"));
        // Set after construction, and only when "replaces" carries a receipt.
        if (!isAbsent(replaces))
            form->setReplacing(replaces.value<KVReceipt>());
        return form;
    }
    if (name == LoadingSpinner::routeName)
        return new LoadingSpinner;
    // checkArgument knows no name that is not built above.
    throw RouteError("no route named " + name.toStdString());
}
