// The profile screen against the real dms-server: the details, the logo panel (file checks,
// upload, removal, the refresh after every attempt) and the way to the details form and back.
#include "classes/providers/provider_client.h"
#include "constants_network.h"
#include "dms_server_fixture.h"
#include "main_providers.h"
#include "screens/main/profile_screen.h"
#include "screens/main/widgets/company_logo_main_widget.h"
#include "screens/main/widgets/logo_container_widget.h"
#include "screens/main/widgets/profile_list_tile.h"
#include "task_wait.h"
#include "theme/theme.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"
#include "widgets/floating_message.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

namespace {
const QString email = "profile@example.org";
const QString password = "secret1";
} // namespace

// Qt Test runs each private slot as a test case in the order declared here. A slot ending in _data
// feeds its rows to the slot of the same name without it. initTestCase runs once before all of
// them, and init runs before each one.
class TestProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void showsTheDetailsInTiles();
    void withoutLogoShowsUploadTextAndUploadButton_data();
    void withoutLogoShowsUploadTextAndUploadButton();
    void logoThatCannotBeLoadedSaysSo();
    void tooLargeImagesAreRefusedAndNothingSent_data();
    void tooLargeImagesAreRefusedAndNothingSent();
    void filesThatAreNoPngOrJpegAreRefusedAndNothingSent_data();
    void filesThatAreNoPngOrJpegAreRefusedAndNothingSent();
    void cancellingTheFileDialogStillRefreshes();
    void largestImageIsUploadedShownAndRemoved();
    void editDetailsOpensTheFormAndReturnRefreshes();

private:
    // Writes a flat-coloured image of the given size and format into the temporary directory and
    // returns its path.
    QString imageFile(const QString& name, QSize size, const char* format = "PNG");
    // Writes the given bytes unchanged into the temporary directory, so a file's content can
    // differ from what its name suggests.
    QString fileWith(const QString& name, const QByteArray& bytes);
    // Changes the organisation's name on the server through a session of its own, so that only
    // a refresh can bring it to the screen.
    void renameBehindTheScreen(const QString& name);
    // Fetches the held client again, as a screen would.
    void refreshStore();
    // Clicks a logo-panel button and waits until the refresh that follows every attempt has
    // finished. It is used for upload, cancel, refused and remove alike.
    void clickAndWaitForRefresh(CompanyLogoMainWidget* panel, QToolButton* button);

    // Started once for the whole run, so whatever a case changes on the server stays for the cases
    // after it. This is why renamed clients are named back to "Helping Hands" at the end.
    DmsServerFixture _server;
    // Holds every file the cases write. The same names may be written again by later rows.
    QTemporaryDir _dir;
};

// Starts the server, creates the client, points the application at the server and logs in once.
// Every later case uses that session held by Providers::client().
void TestProfile::initTestCase()
{
    // start() and addClient() return an error text, which is empty on success.
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient(email, password), QString());
    _server.pointApplicationHere();
    QVERIFY(test_support::await(Providers::client().login(email, password)));
}

void TestProfile::init()
{
    // The dialog seam, the file picker and the floating messages hold recorded calls and queued
    // answers. They are cleared so each case counts only its own.
    Dialogs::Seam::clear();
    FilePicker::clear();
    FloatingMessage::clearMessages();
    // Every case starts without a logo.
    if (Providers::client().client()->logoFileName)
        QVERIFY(test_support::await(Providers::client().removeClientLogo()));
    // Also undoes any record a previous case injected locally with processClient, by taking the
    // server's record again.
    refreshStore();
}

QString TestProfile::imageFile(const QString& name, QSize size, const char* format)
{
    // The fill colour is the one later read back from the uploaded logo, which proves the shown
    // image is the one that was sent.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x80, 0xC0));
    const QString path = _dir.filePath(name);
    // A QString-returning helper cannot use QVERIFY, which returns void. A failed write therefore
    // stops the whole run with qFatal.
    if (!image.save(path, format))
        qFatal("could not write %s", qPrintable(path));
    return path;
}

QString TestProfile::fileWith(const QString& name, const QByteArray& bytes)
{
    QFile file(_dir.filePath(name));
    // A short write counts as a failure just like a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("could not write %s", qPrintable(file.fileName()));
    return file.fileName();
}

void TestProfile::renameBehindTheScreen(const QString& name)
{
    // A second provider with its own login changes the server without touching the record held by
    // Providers::client(). The screen can then only learn of the change through its own refresh.
    ClientProvider other(ConstantsNetwork::instance().apiWithVersion(), nullptr);
    QVERIFY(test_support::await(other.login(email, password)));
    // Every field is sent back unchanged except the name. Absent optional numbers go as empty
    // text.
    const KVClient c = *other.client();
    QVERIFY(test_support::await(
        other.updateClient(*c.clientIdHash, *c.clientId, name, c.clientName_af, c.emailAddress, c.telephone,
                           c.postalAddress, c.physicalAddress, c.fundNumber.value_or(""), c.npoNumber.value_or(""),
                           c.ngoNumber.value_or(""), c.pboNumber.value_or(""), c.incomeTaxNumber.value_or(""))));
}

void TestProfile::refreshStore()
{
    // Needs a logged-in client, because clientIdHash and clientId are dereferenced.
    const KVClient c = *Providers::client().client();
    QVERIFY(test_support::await(Providers::client().refreshClientData(*c.clientIdHash, *c.clientId)));
}

void TestProfile::clickAndWaitForRefresh(CompanyLogoMainWidget* panel, QToolButton* button)
{
    // Checked first, so a hidden or disabled button fails here instead of making the wait below
    // meaningless.
    QVERIFY(button->isVisible() && button->isEnabled());
    button->click();
    // The buttons stay disabled from the click until the profile's refresh has completed.
    QVERIFY(!panel->uploadButton()->isEnabled());
    // QTRY_VERIFY keeps processing events and retries until the refresh has re-enabled the button,
    // or until its timeout runs out.
    QTRY_VERIFY(panel->uploadButton()->isEnabled());
}

void TestProfile::showsTheDetailsInTiles()
{
    auto window = openWindowAt("/ProfileScreen");
    auto* screen = findIn<ProfileScreen>(window.get(), "profile_screen");
    QVERIFY(screen);
    // "Helping Hands" is the client's name on the server whenever no case has left it renamed.
    QCOMPARE(findIn<QLabel>(screen, "profile_client_name")->text(), QString("Helping Hands"));
    // Listed in tile order. Fields the client has no value for show an empty subtitle while the
    // tile stays visible.
    const QList<std::pair<QString, QString>> expected{{"Email Address", email},
                                                      {"Telephone Number", "021 555 0100"},
                                                      {"Physical Address", "1 Long Street\nCape Town"},
                                                      {"Postal Address", "PO Box 1\nCape Town"},
                                                      {"Fund Number", ""},
                                                      {"Income Tax Number", ""},
                                                      {"NPO Number", ""},
                                                      {"NGO Number", ""},
                                                      {"PBO Number", ""},
                                                      {"SARS Contact Name", ""},
                                                      {"SARS Contact Telephone", ""},
                                                      {"SARS Contact Email", ""}};
    QCOMPARE(screen->tiles().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(screen->tiles()[i]->titleLabel()->text(), expected[i].first);
        QCOMPARE(screen->tiles()[i]->subtitleLabel()->text(), expected[i].second);
        QVERIFY(screen->tiles()[i]->isVisible());
    }
    // Rows of two, two, two, three and three tiles, top to bottom.
    const auto y = [&](int i) { return screen->tiles()[i]->mapTo(screen, QPoint()).y(); };
    // For example, tiles 6, 7 and 8 form one row: y(8) equals y(6), and y(9) lies below it.
    QCOMPARE(y(1), y(0));
    QVERIFY(y(2) > y(0));
    QCOMPARE(y(3), y(2));
    QVERIFY(y(4) > y(2));
    QCOMPARE(y(5), y(4));
    QVERIFY(y(6) > y(4));
    QCOMPARE(y(8), y(6));
    QVERIFY(y(9) > y(6));
    QCOMPARE(y(11), y(9));
    auto* edit = findIn<QPushButton>(screen, "edit_details_button");
    QCOMPARE(edit->text(), QString("Edit details"));
}

void TestProfile::withoutLogoShowsUploadTextAndUploadButton_data()
{
    // Both rows stand for a client without a logo: a JSON null and an empty file name.
    QTest::addColumn<QJsonValue>("logoFileName");
    QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    QTest::newRow("empty text") << QJsonValue(QString(""));
}

void TestProfile::withoutLogoShowsUploadTextAndUploadButton()
{
    QFETCH(QJsonValue, logoFileName);
    // The held record goes out as JSON, gets its logo name replaced and is fed back through
    // processClient. Only the local store changes, and init restores it from the server before the
    // next case.
    QJsonObject record = QJsonDocument::fromJson(Providers::client().client()->toJson()).object();
    record["logoFileName"] = logoFileName;
    QVERIFY(Providers::client().processClient(QString::fromUtf8(QJsonDocument(record).toJson())));

    auto window = openWindowAt("/ProfileScreen");
    auto* panel = findIn<CompanyLogoMainWidget>(window.get(), "company_logo_main_widget");
    QVERIFY(panel->uploadButton()->isVisible());
    QVERIFY(!panel->removeButton()->isVisible());
    QCOMPARE(panel->logoContainer()->state(), LogoContainerWidget::State::noLogo);
    auto* text = findIn<QLabel>(panel, "logo_container_text");
    QVERIFY(text->isVisible());
    QCOMPARE(text->text(), QString("Please upload a logo with a maximum resolution of 1024 x 1024 pixels. Ensure that "
                                   "the image does not exceed these dimensions for optimal display."));
    // The icon buttons are named by their tooltips.
    for (QToolButton* button : {panel->uploadButton(), panel->removeButton()}) {
        // The remove button is hidden here, yet it must still carry an accessible name equal to
        // its tooltip.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(a->text(QAccessible::Name), button->toolTip());
    }
    QCOMPARE(panel->uploadButton()->toolTip(), QString("Upload logo"));
    QCOMPARE(panel->removeButton()->toolTip(), QString("Remove logo"));
}

void TestProfile::logoThatCannotBeLoadedSaysSo()
{
    // A name the uploads address does not know (404).
    QJsonObject record = QJsonDocument::fromJson(Providers::client().client()->toJson()).object();
    // The name is a well-formed file name, so only the failed fetch, and no check on the name, can
    // lead to the failed state.
    record["logoFileName"] = "0123456789abcdef0123456789abcdef.png";
    QVERIFY(Providers::client().processClient(QString::fromUtf8(QJsonDocument(record).toJson())));
    auto window = openWindowAt("/ProfileScreen");
    auto* panel = findIn<CompanyLogoMainWidget>(window.get(), "company_logo_main_widget");
    // The panel is still loading right after the window opens. QTRY_COMPARE then waits for the
    // fetch to fail.
    QCOMPARE(panel->logoContainer()->state(), LogoContainerWidget::State::loading);
    QVERIFY(findIn<QWidget>(panel, "logo_container_progress")->isVisible());
    QTRY_COMPARE(panel->logoContainer()->state(), LogoContainerWidget::State::failed);
    QCOMPARE(findIn<QLabel>(panel, "logo_container_text")->text(), QString("The logo could not be loaded."));
    QVERIFY(!findIn<QWidget>(panel, "logo_container_progress")->isVisible());
    // The remove button stays offered when the logo failed to load, so an unloadable logo can
    // still be removed.
    QVERIFY(panel->removeButton()->isVisible());
}

void TestProfile::tooLargeImagesAreRefusedAndNothingSent_data()
{
    // Each row exceeds the 1024-pixel limit by one pixel in one dimension only, so width and
    // height are each checked on their own.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("1025 x 10 png") << QSize(1025, 10) << QByteArray("PNG");
    QTest::newRow("10 x 1025 jpeg") << QSize(10, 1025) << QByteArray("JPEG");
}

void TestProfile::tooLargeImagesAreRefusedAndNothingSent()
{
    QFETCH(QSize, size);
    QFETCH(QByteArray, format);
    // The extension follows the format, giving "large.png" or "large.jpg"; the image is written in
    // that format.
    const QString path = imageFile(QString("large.%1").arg(format == "PNG" ? "png" : "jpg"), size, format.constData());
    auto window = openWindowAt("/ProfileScreen");
    auto* panel = findIn<CompanyLogoMainWidget>(window.get(), "company_logo_main_widget");
    // Both answers are queued before the click, because the click opens the file picker and then
    // the dialogs.
    FilePicker::setNextFileName(path);
    Dialogs::Seam::answerNext(true);
    clickAndWaitForRefresh(panel, panel->uploadButton());
    // The picker was asked exactly once, and the only dialog shown was the refusal.
    QCOMPARE(FilePicker::askedCaptions().size(), 1);
    QCOMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Error"));
    QCOMPARE(Dialogs::Seam::shown()[0].text,
             QString("Invalid image size, Image must be less than 1024(WD)x1024(HGT) pixels."));
    QCOMPARE(Dialogs::Seam::shown()[0].buttons, QStringList{"OK"});
    // The refused file is not kept by the panel, and the refreshed server record still has no
    // logo.
    QVERIFY(!panel->imageFile().has_value());
    // The refreshed record from the server: still no logo.
    QVERIFY(!Providers::client().client()->logoFileName.has_value());
    QVERIFY(panel->uploadButton()->isVisible());
}

void TestProfile::filesThatAreNoPngOrJpegAreRefusedAndNothingSent_data()
{
    QTest::addColumn<QString>("path");
    // A small image encoded in memory as both PNG and BMP, from which the refused files below are
    // built.
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "PNG");
    }
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "BMP");
    }
    // All four files end in .png, so each one is refused for its content or its absence, not its
    // name. The cut PNG keeps only its first 40 bytes, enough for the signature but not for the
    // image.
    QTest::newRow("text called .png") << fileWith("words.png", "not an image at all");
    QTest::newRow("bitmap called .png") << fileWith("bitmap.png", bmp);
    QTest::newRow("png cut short") << fileWith("cut.png", png.left(40));
    // Only a path is built; no file is ever written under this name.
    QTest::newRow("missing file") << _dir.filePath("gone.png");
}

void TestProfile::filesThatAreNoPngOrJpegAreRefusedAndNothingSent()
{
    QFETCH(QString, path);
    auto window = openWindowAt("/ProfileScreen");
    auto* panel = findIn<CompanyLogoMainWidget>(window.get(), "company_logo_main_widget");
    FilePicker::setNextFileName(path);
    Dialogs::Seam::answerNext(true);
    clickAndWaitForRefresh(panel, panel->uploadButton());
    // One "Error" dialog, and no logo on the server afterwards.
    QCOMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Error"));
    QCOMPARE(Dialogs::Seam::shown()[0].text, QString("The file is not a PNG or JPEG image."));
    QVERIFY(!Providers::client().client()->logoFileName.has_value());
}

void TestProfile::cancellingTheFileDialogStillRefreshes()
{
    auto window = openWindowAt("/ProfileScreen");
    auto* panel = findIn<CompanyLogoMainWidget>(window.get(), "company_logo_main_widget");
    auto* name = findIn<QLabel>(window.get(), "profile_client_name");
    // The server now holds a new name while the label still shows the old one. Only a refresh can
    // change the label.
    renameBehindTheScreen("Helping Hands Renamed");
    QCOMPARE(name->text(), QString("Helping Hands"));
    // An empty file name is the picker's answer when the user cancels.
    FilePicker::setNextFileName(QString()); // the user cancels
    clickAndWaitForRefresh(panel, panel->uploadButton());
    QCOMPARE(FilePicker::askedCaptions().size(), 1);
    // A cancel shows no dialog at all, yet the label shows the new name, so the refresh still ran.
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    QCOMPARE(name->text(), QString("Helping Hands Renamed"));
    // Puts the name back on the server and in the store for the cases that follow.
    renameBehindTheScreen("Helping Hands");
    refreshStore();
}

void TestProfile::largestImageIsUploadedShownAndRemoved()
{
    // 1024 x 1024 is exactly the limit, and it is accepted.
    const QString path = imageFile("square.png", QSize(1024, 1024));
    auto window = openWindowAt("/ProfileScreen");
    auto* panel = findIn<CompanyLogoMainWidget>(window.get(), "company_logo_main_widget");
    FilePicker::setNextFileName(path);
    Dialogs::Seam::answerNext(true);
    clickAndWaitForRefresh(panel, panel->uploadButton());
    QCOMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Success"));
    QCOMPARE(Dialogs::Seam::shown()[0].text, QString("Logo uploaded successfully."));
    QCOMPARE(Dialogs::Seam::shown()[0].buttons, QStringList{"OK"});
    // The refreshed server record now names a logo file.
    QVERIFY(Providers::client().client()->logoFileName.has_value());
    // Shown from the uploads address: the very image that was sent.
    QTRY_COMPARE(panel->logoContainer()->state(), LogoContainerWidget::State::loaded);
    // The logo fetched back has the sent size and the sent fill colour at its centre.
    QCOMPARE(panel->logoContainer()->logo().size(), QSize(1024, 1024));
    QCOMPARE(panel->logoContainer()->logo().pixelColor(512, 512), QColor(0x20, 0x80, 0xC0));
    QVERIFY(findIn<QLabel>(panel, "logo_container_image")->isVisible());
    QVERIFY(panel->removeButton()->isVisible());
    // With a logo present, only removal is offered.
    QVERIFY(!panel->uploadButton()->isVisible());

    // "No" keeps the logo, and the client is fetched again all the same.
    Dialogs::Seam::clear();
    auto* name = findIn<QLabel>(window.get(), "profile_client_name");
    // The rename lets the refresh after "No" be seen on the name label.
    renameBehindTheScreen("Helping Hands Again");
    Dialogs::Seam::answerNext(false);
    clickAndWaitForRefresh(panel, panel->removeButton());
    QCOMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Remove Logo"));
    QCOMPARE(Dialogs::Seam::shown()[0].text, QString("Are you sure you want to remove the logo?"));
    // The question offers "No" first and then "Yes".
    QCOMPARE(Dialogs::Seam::shown()[0].buttons, (QStringList{"No", "Yes"}));
    QCOMPARE(name->text(), QString("Helping Hands Again"));
    QVERIFY(Providers::client().client()->logoFileName.has_value());
    QCOMPARE(panel->logoContainer()->state(), LogoContainerWidget::State::loaded);

    // "Yes" removes it: back to the instructions and the upload button.
    Dialogs::Seam::answerNext(true);
    clickAndWaitForRefresh(panel, panel->removeButton());
    QVERIFY(!Providers::client().client()->logoFileName.has_value());
    QCOMPARE(panel->logoContainer()->state(), LogoContainerWidget::State::noLogo);
    QVERIFY(panel->uploadButton()->isVisible());
    QVERIFY(!panel->removeButton()->isVisible());
    // Restores the name, because the server is shared with later cases.
    renameBehindTheScreen("Helping Hands");
    refreshStore();
}

void TestProfile::editDetailsOpensTheFormAndReturnRefreshes()
{
    auto window = openWindowAt("/ProfileScreen");
    auto* screen = findIn<ProfileScreen>(window.get(), "profile_screen");
    findIn<QPushButton>(screen, "edit_details_button")->click();
    // The details form is pushed above the profile screen, not put in its place.
    QCOMPARE(window->navigator()->routeNames(), (QStringList{"/ProfileScreen", "/ClientEditScreen"}));
    QWidget* form = window->navigator()->currentPage();
    auto* telephone = findIn<QLineEdit>(form, "telephone_text_form_field");
    QCOMPARE(telephone->text(), QString("021 555 0100"));
    telephone->setText("021 555 0199");
    // Queued for the dialog that follows a successful save, whose title is checked at the end.
    Dialogs::Seam::answerNext(true);
    findIn<QPushButton>(form, "save_button")->click();
    // Saving pops the form, leaving only the profile screen.
    QTRY_COMPARE(window->navigator()->routeNames(), QStringList{"/ProfileScreen"});
    // Tile 1 is "Telephone Number" in the order checked earlier. The new number appears only after
    // the profile has fetched the client again.
    QTRY_COMPARE(screen->tiles()[1]->subtitleLabel()->text(), QString("021 555 0199"));
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Success"));
}

int main(int argc, char** argv)
{
    // Widgets need a QApplication. The theme is applied as the application would apply it, so the
    // look and layout under test match.
    QApplication app(argc, argv);
    Theme::apply(app);
    TestProfile test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_profile.moc"
