/*
 * Probes real files in a temporary folder while the holder is either a separate process or a
 * descriptor of the test process itself. The first test runs the same free, held, free sequence
 * through each probe method it lists, so the methods have to agree. A path that cannot be opened
 * is expected back as a state, not as an exception.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <platform/fs/open_elsewhere.h>

#include "test_support/holder_process.h"
#include "test_support/temp_dir.h"

namespace fs = platform::fs;
using test_support::HolderProcess;
using test_support::read_file;
using test_support::TempDir;

TEST(OpenElsewhere, AnotherProcessHoldingTheFileIsSeenByEveryMethod) {
  TempDir d;
  auto f = d.write("scan.pdf", "%PDF-1.4 partial");
  for (auto method : {fs::ProbeMethod::Auto, fs::ProbeMethod::LeaseOnly, fs::ProbeMethod::ProcScan}) {
    SCOPED_TRACE(static_cast<int>(method));
    // The free answer before the holder starts shows that a later OpenElsewhere comes from the
    // holder.
    EXPECT_EQ(fs::probe_open_elsewhere(f, method).state, fs::OpenProbe::Free);
    {
      HolderProcess holder(f);
      ASSERT_TRUE(holder.holding());
      auto r = fs::probe_open_elsewhere(f, method);
      EXPECT_EQ(r.state, fs::OpenProbe::OpenElsewhere) << r.detail;
      // A reader holds it too.
      holder.let_go();
      // The first holder lets go before this one starts, otherwise its descriptor alone could give
      // the expected answer.
      HolderProcess reader(f, O_RDONLY);
      ASSERT_TRUE(reader.holding());
      EXPECT_EQ(fs::probe_open_elsewhere(f, method).state, fs::OpenProbe::OpenElsewhere);
    }
    auto after = fs::probe_open_elsewhere(f, method);
    EXPECT_EQ(after.state, fs::OpenProbe::Free) << after.detail;
  }
  EXPECT_EQ(read_file(f), "%PDF-1.4 partial");  // the probe changes nothing
}

TEST(OpenElsewhere, ADescriptorOfOurOwnCountsAsElsewhere) {
  TempDir d;
  auto f = d.write("a.tif", "II*");
  int fd = ::open(f.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs::probe_open_elsewhere(f).state, fs::OpenProbe::OpenElsewhere);
  EXPECT_EQ(fs::probe_open_elsewhere(f, fs::ProbeMethod::ProcScan).state, fs::OpenProbe::OpenElsewhere);
  ::close(fd);
  // Free again once the descriptor is closed, so that descriptor alone caused both answers above.
  EXPECT_EQ(fs::probe_open_elsewhere(f).state, fs::OpenProbe::Free);
}

TEST(OpenElsewhere, AFileThatCannotBeOpenedForWriting) {
  TempDir d;
  auto r = fs::probe_open_elsewhere(d / "missing.pdf");
  EXPECT_EQ(r.state, fs::OpenProbe::CannotOpen);
  EXPECT_FALSE(r.detail.empty());
  EXPECT_EQ(fs::probe_open_elsewhere(d.path()).state, fs::OpenProbe::CannotOpen);  // a directory
  // Marked read-only: refused whoever runs the probe.
  auto ro = d.write("ro.pdf", "x");
  ::chmod(ro.c_str(), 0444);
  EXPECT_EQ(fs::probe_open_elsewhere(ro).state, fs::OpenProbe::CannotOpen);
}
