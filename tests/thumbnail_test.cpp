// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>

#include <unistd.h>
#include <QTest>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "download/item_commands.h"
#include "platform/embedded.h"
#include "platform/files.h"
#include "platform/jpeg_decoder.h"
#include "shell/main_window.h"
#include "shell/thumbnail_window.h"
#include "tests/gui_script.h"
#include "tests/local_service.h"
#include "tests/window_helpers.h"

namespace {

/// A JPEG of the given size: colour with red left and blue right, or a grey ramp.
std::string EncodeJpeg(int width, int height, bool grey, bool progressive = false)
{
    // Writes one picture through libjpeg into memory. The calls depend on their order: the input
    // format before the defaults, quality and progression after them, and all of it before
    // compression starts.
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The standard handler ends the process on a fatal error, so no call below needs its result
    // checked.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null pointer and size 0, libjpeg allocates the buffer itself and grows it as needed;
    // freeing it is left to the caller.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space to choose the settings, so that must be set already; it also resets the
    // quality, which is why jpeg_set_quality follows.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    // One row serves for the whole picture, as every line has the same content.
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * (grey ? 1 : 3));
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            if (grey) {
                // Runs from 0 at the left to just under 255: with width 64 the last column is 63 *
                // 255 / 64 = 251.
                row[static_cast<std::size_t>(x)] = static_cast<unsigned char>(x * 255 / width);
            } else {
                const bool left = x < width / 2;
                row[static_cast<std::size_t>(x) * 3] = left ? 230 : 10;
                row[static_cast<std::size_t>(x) * 3 + 1] = 10;
                row[static_cast<std::size_t>(x) * 3 + 2] = left ? 10 : 230;
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // out and size are final only after jpeg_finish_compress, and the bytes must be copied before
    // the buffer is freed.
    std::string bytes(reinterpret_cast<char*>(out), size);
    // jpeg_destroy_compress does not release the memory destination's buffer.
    std::free(out);
    return bytes;
}

// Googletest builds a fresh fixture for each test, so each has its own folder, session and window.
// Tests that only decode never call StartApp and leave m_window null.
class ThumbnailTest : public testing::Test {
protected:
    void SetUp() override { m_dir = platform::MakePrivateFolder("/tmp"); }
    void TearDown() override
    {
        // The window goes first, as it works on the session whose workspace is removed next.
        // Without StartApp the reset does nothing.
        m_window.reset();
        m_session.workspace.Remove();
        platform::RemoveTree(m_dir);
    }

    std::string File(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before its path is returned. No separator is added: m_dir has to end in a slash.
        std::ofstream(m_dir + name, std::ios::binary) << bytes;
        return m_dir + name;
    }

    void StartApp()
    {
        // The session must be started before the window is built on it.
        StartSession(m_session);
        m_window = std::make_unique<MainWindow>(m_session);
        m_window->show();
    }

    /// A catalog of one video whose thumbnail file holds the given bytes.
    void WriteThumbnailCatalog(const std::string& thumbnail)
    {
        // The catalog names this file relative to the folder, and the tests fetch it as
        // /thumb/t1.jpg after the id. They write both files before starting a LocalService on
        // m_dir.
        platform::WriteWholeFile(m_dir + "thumb.jpg", thumbnail);
        std::ofstream(m_dir + "catalog.json")
            << R"({"videos": [{"id": "t1", "title": "T", "tags": ["t"], "length_seconds": 1,)"
            << R"( "rating_avg": "1", "upload_time": 0, "thumbnail": "thumb.jpg"}]})";
    }

    std::string m_dir;
    Session m_session;
    // Declared after m_session, so it is also destroyed before it.
    std::unique_ptr<MainWindow> m_window;
};

}  // namespace

TEST_F(ThumbnailTest, ColourAndGreyscaleDecodeToColour)
{
    const auto colour = DecodeJpegFile(File("c.jpg", EncodeJpeg(130, 97, false)));
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->width, 130);
    EXPECT_EQ(colour->height, 97);
    // Asserted, not expected, because the lambda below indexes into this buffer without a bounds
    // check.
    ASSERT_EQ(colour->rgb.size(), 130u * 97 * 3);
    // Rows follow each other without padding, three bytes a pixel: (10, 50) starts at (50 * 130 +
    // 10) * 3 = 19530. The cast keeps bytes above 127 from comparing as negative numbers.
    const auto px = [&](int x, int y, int c) {
        return static_cast<unsigned char>(
            colour->rgb[static_cast<std::size_t>((y * 130 + x) * 3 + c)]);
    };
    // The encoder wrote 230 and 10; the limits 200 and 50 leave room for what JPEG compression
    // changes. Both columns lie well away from the colour edge at x = 65.
    EXPECT_GT(px(10, 50, 0), 200);  // red on the left
    EXPECT_LT(px(10, 50, 2), 50);
    EXPECT_GT(px(120, 50, 2), 200);  // blue on the right

    const auto grey = DecodeJpegFile(File("g.jpg", EncodeJpeg(64, 16, true)));
    ASSERT_TRUE(grey);
    ASSERT_EQ(grey->rgb.size(), 64u * 16 * 3);
    // A grey source still comes out as three bytes a pixel, all equal.
    for (std::size_t i = 0; i < grey->rgb.size(); i += 3) {
        EXPECT_EQ(grey->rgb[i], grey->rgb[i + 1]);
        EXPECT_EQ(grey->rgb[i], grey->rgb[i + 2]);
    }
}

// A progressive picture of thousands of scans (each repeating the last, adding nothing) is
// refused at once instead of keeping the preview busy; an honest progressive one decodes.
TEST_F(ThumbnailTest, AJpegOfThousandsOfScansIsRefused)
{
    const std::string jpeg = EncodeJpeg(64, 48, false, true);
    ASSERT_TRUE(DecodeJpegFile(File("progressive.jpg", jpeg)).has_value());
    // FF D9 ends the picture and FF DA begins a scan. Inside scan data an FF byte is followed by a
    // stuffed 00, so neither search can stop in the middle of compressed data.
    const std::size_t end = jpeg.rfind("\xFF\xD9");
    const std::size_t lastScan = jpeg.rfind("\xFF\xDA");
    ASSERT_NE(end, std::string::npos);
    ASSERT_LT(lastScan, end);
    // Everything but the end marker, so that further scans can follow; the marker is put back
    // after them.
    std::string many = jpeg.substr(0, end);
    for (int i = 0; i < 3000; ++i) {
        // Each copy runs from the last scan's header to the end of its data. Its Huffman tables
        // were defined earlier and stay in force, so the repeats need none of their own.
        many += jpeg.substr(lastScan, end - lastScan);
    }
    many += "\xFF\xD9";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DecodeJpegFile(File("scans.jpg", many)).has_value());
    // Finishing below the time limit shows that the refusal does not come from that limit running
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kMaxJpegDecodeTime);
}

TEST_F(ThumbnailTest, ATruncatedJpegKeepsItsFullSize)
{
    const std::string whole = EncodeJpeg(200, 150, false);
    // The size stands in the header at the front, and this sequential JPEG stores its rows from
    // top to bottom, so three fifths of the file hold the size and the upper rows. A cut file
    // therefore gives a picture, not a refusal.
    const auto cut = DecodeJpegFile(File("t.jpg", whole.substr(0, whole.size() * 6 / 10)));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width, 200);
    EXPECT_EQ(cut->height, 150);
    EXPECT_EQ(cut->rgb.size(), 200u * 150 * 3);
    EXPECT_GT(static_cast<unsigned char>(cut->rgb[0]), 200);  // the first rows were decoded
}

TEST_F(ThumbnailTest, WhatIsNoJpegOrTooLargeGivesNoPicture)
{
    EXPECT_FALSE(DecodeJpegFile(File("h.jpg", "<html><body>404</body></html>")));
    EXPECT_FALSE(DecodeJpegFile(File("e.jpg", "")));
    // Starts with the right marker but has no frame, so looking at the first two bytes alone would
    // let it through.
    EXPECT_FALSE(DecodeJpegFile(File("b.jpg", std::string("\xFF\xD8", 2) + "garbage garbage")));
    EXPECT_FALSE(DecodeJpegFile(m_dir + "missing.jpg"));

    // The same small JPEG with a frame header claiming 10000 x 10000 pixels.
    std::string huge = EncodeJpeg(16, 16, false);
    // FF C0 opens the baseline frame header. After the marker come two bytes of length and one of
    // precision, so the height is at offsets 5 and 6 and the width at 7 and 8, high byte first.
    const std::size_t sof = huge.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    huge[sof + 5] = '\x27';  // height 0x2710 = 10000
    huge[sof + 6] = '\x10';
    huge[sof + 7] = '\x27';  // width
    huge[sof + 8] = '\x10';
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DecodeJpegFile(File("huge.jpg", huge)));
    // Held whole, the claimed picture would take 10000 * 10000 * 3 = 300 million bytes; the
    // refusal has to come without that work.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(ThumbnailTest, APictureLargerThanTheScreenIsDecodedScaledDownOrRefused)
{
    struct Case {
        int width, height, maxWidth, maxHeight, denominator;
    };
    // The answer is the smallest of 1, 2, 4 and 8 that makes both sides fit. 1241 is one pixel too
    // wide, so 2. 3000 x 2000 halves to 1500 x 1000, still too large, so 4. 8000 x 8000 is 1000 x
    // 1000 at an eighth, higher than 954, so 0 for no fit. Limits of 0 mean no limit.
    const Case cases[] = {
        {130, 97, 1240, 954, 1},    {1240, 954, 1240, 954, 1},  {1241, 100, 1240, 954, 2},
        {3000, 2000, 1240, 954, 4}, {8000, 4000, 1240, 954, 8}, {8000, 8000, 1240, 954, 0},
        {8000, 8000, 0, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JpegScaleDenominator(c.width, c.height, c.maxWidth, c.maxHeight), c.denominator)
            << c.width << "x" << c.height;
    }
    // Decoded at a quarter: never held whole.
    const auto scaled = DecodeJpegFile(File("big.jpg", EncodeJpeg(3000, 2000, false)), 1240, 954);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width, 750);
    EXPECT_EQ(scaled->height, 500);
    EXPECT_EQ(scaled->rgb.size(), 750u * 500 * 3);
    // Too large to fit even at an eighth, or over the pixel limit: refused.
    EXPECT_FALSE(DecodeJpegFile(File("tall.jpg", EncodeJpeg(200, 9000, false)), 1240, 954));
    // No screen limits are passed here, so it is the pixel limit that refuses these 36.6 million
    // pixels. The tall picture above fails on its height instead: 9000 / 8 = 1125, more than 954.
    EXPECT_FALSE(DecodeJpegFile(File("many.jpg", EncodeJpeg(6100, 6000, false))));
}

TEST_F(ThumbnailTest, PlacementCentresThePictureWithAFivePixelMargin)
{
    // Five pixels on each side make 130 x 97 into 140 x 107. Then x = (1280 - 140) / 2 = 570 and y
    // = (1024 - 107) / 2 = 458, rounded down.
    EXPECT_EQ(ThumbnailPlacement(130, 97, 1280, 1024), (ThumbnailBox{570, 458, 140, 107}));
    EXPECT_EQ(ThumbnailPlacement(0, 0, 800, 600), (ThumbnailBox{395, 295, 10, 10}));
    // A picture larger than the screen is centred all the same, which gives negative positions:
    // (1280 - 2010) / 2 = -365.
    EXPECT_EQ(ThumbnailPlacement(2000, 1500, 1280, 1024), (ThumbnailBox{-365, -243, 2010, 1510}));
    // Fifty pixels are kept free in each direction. On a 30 x 30 screen that would be -20, so the
    // result is held at 1 or more.
    EXPECT_EQ(LargestThumbnail(1280, 1024), (ThumbnailBox{0, 0, 1230, 974}));
    EXPECT_EQ(LargestThumbnail(30, 30), (ThumbnailBox{0, 0, 1, 1}));
}

TEST_F(ThumbnailTest, PreviewShowsTheThumbnailInACentredToolWindowAndCleansUp)
{
    StartApp();
    LocalService service;  // the demo catalog: 130 x 97 thumbnails
    const std::string address = "http://" + service.host() + "/thumb/dQw4w9WgXcQ.jpg";
    const QSize screen = m_window->screen()->size();
    PreviewAndWait(*m_window, address);
    QWidget* thumbnail = m_window->Thumbnail();
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->windowTitle(), QStringLiteral("Thumbnail"));
    EXPECT_EQ(thumbnail->width(), 140);
    EXPECT_EQ(thumbnail->height(), 107);
    EXPECT_EQ(thumbnail->x(), (screen.width() - 140) / 2);
    EXPECT_EQ(thumbnail->y(), (screen.height() - 107) / 2);
    EXPECT_TRUE(thumbnail->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(RectOf(Find(thumbnail, "thumbnailPicture")), (Rect{5, 5, 130, 97}));
    EXPECT_FALSE(m_window->isEnabled());
    // The downloaded file is already gone while the preview is still open, so the picture on show
    // does not depend on it.
    EXPECT_TRUE(QDir(QString::fromStdString(m_session.workspace.Path()))
                    .entryList({QStringLiteral("thumbnail*")}, QDir::Files)
                    .isEmpty());
    thumbnail->close();
    // Waits with the event loop running until the main window has let go of the preview; only then
    // is it expected to be enabled again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->Thumbnail() == nullptr; }));
    EXPECT_TRUE(m_window->isEnabled());

    // A second preview works the same way, and the keyboard closes it: Escape, then Enter.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        // Opening it anew for each key also shows that closing leaves nothing behind that blocks
        // the next preview.
        PreviewAndWait(*m_window, address);
        ASSERT_NE(m_window->Thumbnail(), nullptr);
        QTest::keyClick(m_window->Thumbnail(), key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->Thumbnail() == nullptr; })) << key;
        EXPECT_TRUE(m_window->isEnabled());
    }
}

TEST_F(ThumbnailTest, WhatIsNoPictureOrNoAnswerOpensNoWindowAndTheStatusLineSaysWhy)
{
    StartApp();
    WriteThumbnailCatalog("<html>not a picture</html>");
    LocalService service({"--catalog", m_dir});
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    struct Case {
        std::string address;
        std::string said;
    };
    // Each text is compared as a beginning only. The last two cases, a port where nobody listens
    // and a file address, fix no more than the common "No preview: ".
    const Case cases[] = {
        {"http://" + service.host() + "/thumb/t1.jpg",
         "No preview: the thumbnail is no JPEG picture, or one too large or damaged"},
        {"http://" + service.host() + "/thumb/missing.jpg",
         "No preview: " + service.host() + " answered with HTTP status 404"},
        {"http://" + closed + "/x.jpg", "No preview: "},
        {"file:///etc/hostname", "No preview: "},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        PreviewAndWait(*m_window, c.address);
        // A failed preview must also leave the main window usable and no thumbnail file in the
        // workspace, which the next checks cover for every case.
        EXPECT_EQ(m_window->Thumbnail(), nullptr) << c.address;
        EXPECT_TRUE(m_window->isEnabled());
        EXPECT_EQ(m_window->StatusText().rfind(c.said, 0), 0u)
            << c.address << ": " << m_window->StatusText();
        EXPECT_TRUE(QDir(QString::fromStdString(m_session.workspace.Path()))
                        .entryList({QStringLiteral("thumbnail*")}, QDir::Files)
                        .isEmpty());
    }
    // The limit covers all four cases together, so none of them may sit waiting for a long
    // timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ThumbnailTest, APreviewOfAHugePictureStaysOnTheScreen)
{
    StartApp();
    WriteThumbnailCatalog(EncodeJpeg(3000, 2000, false));
    LocalService service({"--catalog", m_dir});
    PreviewAndWait(*m_window, "http://" + service.host() + "/thumb/t1.jpg");
    QWidget* thumbnail = m_window->Thumbnail();
    ASSERT_NE(thumbnail, nullptr);
    const QSize screen = m_window->screen()->size();
    // For a 1280 x 1024 screen LargestThumbnail gives 1230 x 974: half size, 1500 x 1000, does not
    // fit, a quarter, 750 x 500, does. A much larger test screen would allow a larger picture and
    // change this number.
    EXPECT_EQ(Find(thumbnail, "thumbnailPicture")->width(), 750);  // a quarter
    EXPECT_GE(thumbnail->x(), 0);
    EXPECT_GE(thumbnail->y(), 0);
    EXPECT_LE(thumbnail->x() + thumbnail->width(), screen.width());
    EXPECT_LE(thumbnail->y() + thumbnail->height(), screen.height());
    thumbnail->close();
}

TEST_F(ThumbnailTest, ASourceOutThereCannotMakeThePreviewAskThisMachine)
{
    StartApp();
    LocalService service;
    // A PeerTube instance out there names a thumbnail on a loopback port: never asked.
    m_session.settings.source = "peertube:https://framatube.org";
    // The same address opens a preview in the earlier test with the demo catalog; here the source
    // is what differs.
    PreviewAndWait(*m_window, "http://" + service.host() + "/thumb/dQw4w9WgXcQ.jpg");
    EXPECT_EQ(m_window->Thumbnail(), nullptr);
    EXPECT_EQ(m_window->StatusText(),
              "No preview: 127.0.0.1 is on this machine or a private network");
    // The status line alone could also follow an answer that was thrown away; a count of 0 shows
    // that no request was made.
    EXPECT_EQ(service.LastRequestJson(), "{\"count\": 0}")
        << "the request reached the loopback service";
}
