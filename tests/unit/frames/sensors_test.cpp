// The sensor columns beside the frames: read by name in every layout with their
// units, kept as changes only, and summed up for analyze.
#include "frames/capture_file.hpp"
#include "frames/sensors.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace lorvane::fps_monitor {
namespace {

struct Expected {
    const char* key;
    const char* unit;
    double average;
    double peak;
};

// Averages and peaks from a python3 script of their own over each file: per column
// by name, a point per change (as float), weighted by the time to the next change,
// the last up to the capture's duration; MangoHud's time from its elapsed clock,
// PresentMon's from the running sum of MsBetweenPresents; "NA" skipped.
TEST(Sensors, EveryFixtureReadsItsSensorsWithTheirUnits) {
    const auto same_at_068 = [](double ram_average, double ram_peak) {
        return std::vector<Expected>{{"cpu_load", "%", 100, 100}, {"ram_used", "GiB", ram_average, ram_peak}};
    };
    const std::vector<Expected> layout_07 = {
        {"cpu_load", "%", 37.5, 37.5},
        {"gpu_load", "%", 91, 91},
        {"cpu_temp", "°C", 61, 61},
        {"gpu_temp", "°C", 70, 70},
        {"gpu_core_clock", "MHz", 2115, 2115},
        {"gpu_mem_clock", "MHz", 1000, 1000},
        {"gpu_vram_used", "GiB", 3.41797, 3.41797},
        {"gpu_power", "W", 187, 187},
        {"ram_used", "GiB", 9.8271, 9.8271},
        {"process_rss", "GiB", 1.91406, 1.91406},
    };
    std::vector<Expected> layout_08 = layout_07;
    layout_08.insert(layout_08.begin() + 1, {"cpu_power", "W", 18.2, 18.2});
    layout_08.push_back({"cpu_mhz", "MHz", 4391, 4391});
    const struct {
        const char* file;
        std::vector<std::string> absent; // read, every value 0
        std::vector<Expected> shown;
    } cases[] = {
        {"mangohud-0.6.8-vkcube.csv",
         {"gpu_load", "cpu_temp", "gpu_temp", "gpu_core_clock", "gpu_mem_clock", "gpu_vram_used", "gpu_power"},
         same_at_068(1.215075, 1.53087)},
        {"mangohud-0.6.8-glxgears.csv",
         {"gpu_load", "cpu_temp", "gpu_temp", "gpu_core_clock", "gpu_mem_clock", "gpu_vram_used", "gpu_power"},
         same_at_068(1.564741, 1.56504)},
        {"mangohud-0.6.8-vkcube-every-100ms.csv",
         {"gpu_load", "cpu_temp", "gpu_temp", "gpu_core_clock", "gpu_mem_clock", "gpu_vram_used", "gpu_power"},
         same_at_068(1.252502, 1.53087)},
        {"mangohud-0.7-layout.csv", {"swap_used"}, layout_07},
        {"mangohud-0.8-layout-two-sections.csv", {"swap_used"}, layout_08},
        {"pm-2.x-telemetry.csv",
         {"cpu_temp"},
         {{"cpu_load", "%", 15.586116, 25},
          {"gpu_load", "%", 66.601529, 95},
          {"gpu_temp", "°C", 60.866849, 62},
          {"gpu_core_clock", "MHz", 1668.653524, 1700},
          {"gpu_vram_used", "GiB", 2.216712, 2.5},
          {"gpu_power", "W", 50.557504, 52.25},
          {"cpu_mhz", "MHz", 4200, 4200}}},
        {"pm-main_gold_test_case_5.csv", {}, {}},
        {"cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = test::fixtures_dir() / "capture" / c.file;
        const auto read = read_capture_file(path, c.file == std::string("pm-main_gold_test_case_5.csv")
                                                      ? std::optional<std::string>("PresentBench.exe")
                                                      : std::nullopt);
        ASSERT_TRUE(read.has_value()) << read.error();
        std::vector<std::string> absent;
        for (const auto& series : read->sensors) {
            if (series.absent()) {
                absent.push_back(series.key);
            }
        }
        EXPECT_EQ(absent, c.absent);
        EXPECT_EQ(read->sensors.size(), c.absent.size() + c.shown.size());

        const auto figures = summarize_sensors(read->sensors);
        ASSERT_EQ(figures.size(), c.shown.size());
        for (std::size_t i = 0; i < figures.size(); ++i) {
            SCOPED_TRACE(c.shown[i].key);
            EXPECT_EQ(figures[i].key, c.shown[i].key);
            EXPECT_EQ(figures[i].unit, c.shown[i].unit);
            EXPECT_NEAR(figures[i].average, c.shown[i].average, 1e-4);
            EXPECT_NEAR(figures[i].peak, c.shown[i].peak, 1e-4);
        }
    }
}

// The real vkcube log refreshes its readings every 500 ms or so: ram_used is four points
// at the rows where it changed, on the log's own clock, among 342 rows.
TEST(Sensors, RealLogKeepsOnlyTheChanges) {
    const auto read = read_capture_file(test::fixtures_dir() / "capture" / "mangohud-0.6.8-vkcube.csv", std::nullopt);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_GE(read->sensors.size(), 9U);
    EXPECT_EQ(read->sensors.front().key, "cpu_load");
    EXPECT_EQ(read->sensors.front().points, (std::vector<SensorPoint>{{0, 100}}));
    const auto& ram = read->sensors.back();
    EXPECT_EQ(ram.key, "ram_used");
    ASSERT_EQ(ram.points.size(), 4U);
    const float expected[][2] = {
        {0.0F, 1.53087F}, {0.503540176F, 1.17516F}, {1.0057041F, 1.17384F}, {1.510600852F, 0.826138F}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(ram.points[i].secs, expected[i][0], 1e-5);
        EXPECT_FLOAT_EQ(ram.points[i].value, expected[i][1]);
    }
}

std::vector<SensorSeries> read_text(SensorReader::Format format, std::string_view process, const std::string& text,
                                    double end_secs = 0) {
    SensorReader reader(format, process);
    // In uneven pieces, as a file comes: a line split across feeds reads the same.
    for (std::size_t at = 0; at < text.size(); at += 7) {
        reader.feed(std::string_view(text).substr(at, 7));
    }
    reader.finish();
    return reader.take(end_secs);
}

TEST(Sensors, ConstantSensorOverThousandRowsIsOnePoint) {
    std::string log = "fps,frametime,cpu_load,gpu_temp,elapsed\n";
    for (int i = 0; i < 1000; ++i) {
        // gpu_temp steps up once, at row 600 (6 s on the clock); cpu_load is one value in two spellings.
        log += std::string("100,10,") + (i % 2 == 0 ? "42" : "42.0") + "," + (i < 600 ? "60" : "61") + "," +
               std::to_string(std::int64_t{10'000'000} * (i + 1)) + "\n";
    }
    const auto sensors = read_text(SensorReader::Format::mangohud, {}, log, 10.0);
    ASSERT_EQ(sensors.size(), 2U);
    EXPECT_EQ(sensors[0].points, (std::vector<SensorPoint>{{0, 42}}));
    ASSERT_EQ(sensors[1].points.size(), 2U);
    EXPECT_FLOAT_EQ(sensors[1].points[1].secs, 6.0F);
    // 60 for 6 s, 61 for the last 4 s.
    const auto figures = summarize_sensors(sensors);
    ASSERT_EQ(figures.size(), 2U);
    EXPECT_NEAR(figures[1].average, 60.4, 1e-9);
    EXPECT_EQ(figures[1].peak, 61);
}

// Without an elapsed clock the time is the frames' running sum: 0.6.8's microseconds
// told from later milliseconds by fps x frametime, as the frame reader does.
TEST(Sensors, TimeFromFramesWithoutAClock) {
    const auto micro = read_text(SensorReader::Format::mangohud, {},
                                 "fps,frametime,cpu_load\n2,500000,10\n2,500000,20\n2,500000,30\n");
    ASSERT_EQ(micro.size(), 1U);
    EXPECT_EQ(micro[0].points, (std::vector<SensorPoint>{{0, 10}, {0.5F, 20}, {1, 30}}));
    const auto milli = read_text(SensorReader::Format::mangohud, {}, "fps,frametime,cpu_load\n2,500,10\n2,500,20\n");
    ASSERT_EQ(milli.size(), 1U);
    EXPECT_EQ(milli[0].points, (std::vector<SensorPoint>{{0, 10}, {0.5F, 20}}));
}

// "NA" is no reading (the value before holds); the rows of another process neither move
// the clock nor give readings; memory in bytes becomes GiB; a MangoHud section started
// again replaces the one before.
TEST(Sensors, NotAvailableOtherProcessesAndSections) {
    const std::string csv = "Application,MsBetweenPresents,GPUTemperature,GPUMemorySizeUsed\r\n"
                            "game.exe,10,NA,1073741824\r\n"
                            "dwm.exe,500,99,NA\r\n"
                            "game.exe,10,65,NA\r\n"
                            "game.exe,10,NA,NA\r\n"
                            "game.exe,10,66,2147483648\r\n";
    const auto pm = read_text(SensorReader::Format::presentmon, "GAME", csv, 0.04);
    ASSERT_EQ(pm.size(), 2U);
    EXPECT_EQ(pm[0].key, "gpu_temp");
    EXPECT_EQ(pm[0].points, (std::vector<SensorPoint>{{0.01F, 65}, {0.03F, 66}}));
    EXPECT_EQ(pm[1].unit, "GiB");
    EXPECT_EQ(pm[1].points, (std::vector<SensorPoint>{{0, 1}, {0.03F, 2}}));
    const auto all = summarize_sensors(pm);
    ASSERT_EQ(all.size(), 2U);
    EXPECT_NEAR(all[0].average, (65 * 0.02 + 66 * 0.01) / 0.03, 1e-4);

    const auto sections = read_text(SensorReader::Format::mangohud, {},
                                    "fps,frametime,cpu_load,elapsed\n100,10,50,0\n"
                                    "os,cpu,gpu,ram,kernel,driver,cpuscheduler\nx,y,z,1,k,d,\n"
                                    "fps,frametime,gpu_load,elapsed\n100,10,0,5000\n100,10,0,15000\n");
    ASSERT_EQ(sections.size(), 1U);
    EXPECT_EQ(sections[0].key, "gpu_load");
    EXPECT_TRUE(sections[0].absent());
    EXPECT_TRUE(summarize_sensors(sections).empty());
}

// A game sampled every frame (as `lorvane-cli launch` starts it) changes cpu_load on
// nearly every row. An hour of it at 500 fps keeps at most three points a step, each
// step's spike among them, while the average and peak still count every reading.
TEST(Sensors, ReadingsThatChangeEveryFrameAreThinnedButCounted) {
    SensorTrack track("cpu_load", "%");
    constexpr int frames = 500 * 3600;
    double weighted = 0;
    for (int i = 0; i < frames; ++i) {
        // 0 or 100 at random-looking rows, a spike of 250 once every 10,000 frames.
        const float value = i % 10'000 == 5'000 ? 250.0F : ((std::int64_t{i} * 7919) % 13 < 4 ? 100.0F : 0.0F);
        weighted += value * 0.002;
        track.add(static_cast<float>(i * 0.002), value);
    }
    const auto series = track.finish(frames * 0.002);
    EXPECT_LE(series.points.size(), static_cast<std::size_t>(3 * 3600 / sensor_step_secs));
    EXPECT_EQ(std::ranges::count(series.points, 250.0F, &SensorPoint::value), frames / 10'000);
    EXPECT_TRUE(std::ranges::is_sorted(series.points, {}, &SensorPoint::secs));
    EXPECT_NEAR(series.average, weighted / (frames * 0.002), 1e-3);
    EXPECT_EQ(series.peak, 250);
}

// A step's last reading is kept too, so the value that holds after it is the one drawn.
TEST(Sensors, AStepKeepsItsLowestHighestAndLast) {
    SensorTrack track("gpu_load", "%");
    for (const auto& [secs, value] :
         {std::pair{0.0F, 50.0F}, {0.05F, 10.0F}, {0.1F, 90.0F}, {0.15F, 60.0F}, {0.2F, 70.0F}, {5.0F, 20.0F}}) {
        track.add(secs, value);
    }
    EXPECT_EQ(track.finish(10).points, (std::vector<SensorPoint>{{0.05F, 10}, {0.1F, 90}, {0.2F, 70}, {5.0F, 20}}));
}

// A capture logged in pieces joins their sensors on one clock, and a capture that began
// inside an earlier run keeps only its own span, starting from the value holding then.
TEST(Sensors, PiecesJoinAndAnEarlierSpanIsLeftOut) {
    const std::string piece = "fps,frametime,gpu_temp,elapsed\n100,10,60,0\n100,10,70,1000000000\n";
    auto joined = read_text(SensorReader::Format::mangohud, {}, piece, 2.0);
    append_sensors(joined, read_text(SensorReader::Format::mangohud, {}, piece, 2.0), 2.0);
    ASSERT_EQ(joined.size(), 1U);
    EXPECT_EQ(joined[0].points, (std::vector<SensorPoint>{{0, 60}, {1, 70}, {2, 60}, {3, 70}}));
    EXPECT_DOUBLE_EQ(joined[0].secs, 4);
    EXPECT_DOUBLE_EQ(joined[0].average, 65);

    keep_sensors_from(joined, 1.5, 4.0);
    EXPECT_EQ(joined[0].points, (std::vector<SensorPoint>{{0, 70}, {0.5F, 60}, {1.5F, 70}}));
    EXPECT_DOUBLE_EQ(joined[0].secs, 2.5);
    EXPECT_DOUBLE_EQ(joined[0].average, (70 * 0.5 + 60 * 1 + 70 * 1) / 2.5);
}

} // namespace
} // namespace lorvane::fps_monitor
