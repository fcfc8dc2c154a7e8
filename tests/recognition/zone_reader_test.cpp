// Zones read through the pool of engines: the texts the one-by-one reading
// gives, in the same order, and the zone files left where they are.

#include <gtest/gtest.h>

#include "../filing/deferred/deferred_harness.h"
#include "fixtures/pages/pages.h"
#include "imaging/ocr_engines.h"
#include "recognition/zone_reader.h"

namespace {

namespace fs = std::filesystem;

TEST(ZoneReader, PoolReadsWhatTheSerialReaderReads) {
  deferred_test::ScratchDir dir;
  std::vector<fs::path> zones;
  for (const char* word : {"SMITH", "TAXES", "W2 2006", "125.50"}) {
    fixtures::pages::PageSpec spec;
    spec.width = 900;
    spec.height = 200;
    spec.lines = {fixtures::pages::TextLine{word, 40, 50, 24}};
    zones.push_back(dir.path() / ("zone" + std::to_string(zones.size() + 1) + ".tif"));
    ASSERT_EQ(fixtures::pages::write_tiff(zones.back(), {fixtures::pages::render_page(spec, 1)},
                                          {platform::image::Compression::CcittG4}),
              "");
  }
  imaging::OcrEngines engines(platform::system_clock(), dir.path());
  ASSERT_NE(engines.set_ocr_engine(nullptr), 0);
  engines.set_pool_size(3);
  const auto serial = recognition::serial_zone_reader([&](const fs::path& f) { return engines.get_ocrtext(f); })(zones);
  const auto pooled = recognition::pool_zone_reader([&] { return engines.pool(); })(zones);
  EXPECT_EQ(pooled, serial);
  ASSERT_EQ(serial.size(), 4u);
  EXPECT_NE(serial[2].find("W2 2006"), std::string::npos) << serial[2];
  for (const fs::path& z : zones) EXPECT_TRUE(fs::exists(z)) << z;
  // Without a pool every zone reads nothing.
  EXPECT_EQ(recognition::pool_zone_reader([] { return std::shared_ptr<imaging::OcrPool>(); })(zones),
            std::vector<std::string>(4));
}

}  // namespace
