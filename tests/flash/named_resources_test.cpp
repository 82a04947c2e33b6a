// The data resources carried in the program: names, pages and pictures.
#include "flash/NamedResources.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A resource name is found whatever the case of its letters, so every spelling of the same name
// gives a result equal to the all-lowercase one. A language outside the set, a relative-path
// prefix or an empty name gives nothing.
TEST(NamedResources, LookedUpWithoutRegardToCase) {
    const auto lower = flash::LoadNamedResource(QStringLiteral("n00_html_pl"));
    ASSERT_TRUE(lower);
    EXPECT_EQ(flash::LoadNamedResource(QStringLiteral("N00_HTML_PL")), lower);
    EXPECT_EQ(flash::LoadNamedResource(QStringLiteral("n00_HTML_Pl")), lower);
    EXPECT_FALSE(flash::LoadNamedResource(QStringLiteral("n00_html_de")));
    // A leading "../" is not stripped or resolved: the whole string is looked up as a name, and no
    // such name exists.
    EXPECT_FALSE(flash::LoadNamedResource(QStringLiteral("../n00_html_pl")));
    EXPECT_FALSE(flash::LoadNamedResource(QString()));
}

// Every listed resource whose name ends in "_gif" must decode as a GIF no larger than 64 by 64
// pixels.
TEST(NamedResources, PicturesAreSmallValidGifs) {
    int pictures = 0;
    for (const QString& name : flash::NamedResourceNames()) {
        if (!name.endsWith(QLatin1String("_gif")))
            continue;
        ++pictures;
        // The result is dereferenced without a check, so every name from NamedResourceNames() is
        // expected to load.
        QByteArray bytes = *flash::LoadNamedResource(name);
        QBuffer buffer(&bytes);
        // The format is given as "gif", so the bytes are decoded as a GIF rather than by whatever
        // their content suggests.
        QImageReader reader(&buffer, "gif");
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << name.toStdString() << ": " << reader.errorString().toStdString();
        EXPECT_LE(image.width(), 64) << name.toStdString();
        EXPECT_LE(image.height(), 64) << name.toStdString();
    }
    // 84 + 15 + 8 = 107 pictures in all.
    EXPECT_EQ(pictures, 84 + 15 + 8);
}

// Every page is a whole UTF-8 document in its language with every template field filled in.
TEST(NamedResources, PagesAreWholeDocumentsInTheirLanguage) {
    // The pattern matches names such as "n00_html_pl", "n07_405_html_en" or "u3_html_it". Capture
    // group 3 is the language, which the page's lang attribute must repeat.
    static const QRegularExpression page(QStringLiteral("^(n\\d\\d(_101|_405)?|u[1-8])_html_(pl|en|it)$"));
    int pages = 0;
    for (const QString& name : flash::NamedResourceNames()) {
        const auto m = page.match(name);
        if (!m.hasMatch())
            continue;
        ++pages;
        const QByteArray html = *flash::LoadNamedResource(name);
        EXPECT_TRUE(html.startsWith("<!DOCTYPE html>")) << name.toStdString();
        EXPECT_TRUE(html.contains("<html lang=\"" + m.captured(3).toLatin1() + "\">")) << name.toStdString();
        // Trimming first lets the file end with a newline or other white space after the closing
        // tag.
        EXPECT_TRUE(html.trimmed().endsWith("</html>")) << name.toStdString();
        EXPECT_FALSE(html.contains("{{") || html.contains("}}")) << name.toStdString();
        // Invalid UTF-8 sequences become replacement characters on decoding, so encoding again
        // gives different bytes and the comparison fails.
        EXPECT_TRUE(QString::fromUtf8(html).toUtf8() == html) << name.toStdString() << " is not UTF-8";
    }
    // The three languages the pattern allows times (3 + 2 × 10 + 8) = 31 pages each, which is 93
    // pages.
    EXPECT_EQ(pages, 3 * (3 + 2 * 10 + 8));
}

} // namespace
