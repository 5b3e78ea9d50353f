#include "hardware/gpu.hpp"

#include <gtest/gtest.h>

namespace lorvane::hardware {
namespace {

GpuRow row(std::string name) {
    return {{"Name", std::move(name)}};
}

// Takes the row by value, so calls can be nested and the row passed in stays unchanged; a property
// that already exists is overwritten.
GpuRow with(GpuRow r, std::string property, PropertyValue value) {
    r[std::move(property)] = std::move(value);
    return r;
}

// The type of each value matters as much as its number, hence the explicit integer types. RAM is
// rounded to a tenth of a GiB: 4293918720 bytes are 3.999 and give 4.0, 0.25 gives 0.3. A signed
// -1048576 has the same 32 bits as 4293918720 and gives the same result. Resolutions get no such
// leniency: a signed width counts as missing, and so does a zero width. A missing or mistyped
// height becomes 0, as in "1920x0".
TEST(GpuRows, ValueRules) {
    const GpuRow full = with(with(with(with(row("NVIDIA GeForce RTX 3070"), "AdapterRAM", std::uint32_t{4293918720}),
                                       "DriverVersion", std::string("31.0.15.4601")),
                                  "CurrentHorizontalResolution", std::uint32_t{1920}),
                             "CurrentVerticalResolution", std::uint32_t{1080});
    const struct {
        const char* what;
        GpuRow row;
        GpuInfo info;
    } cases[] = {
        {"full row", full, {"NVIDIA GeForce RTX 3070", 4.0, "31.0.15.4601", "1920x1080"}},
        {"nothing but a name",
         row("Intel(R) UHD Graphics 630"),
         {"Intel(R) UHD Graphics 630", 0.0, "Unknown", "Unknown"}},
        {"signed RAM read as unsigned",
         with(row("A"), "AdapterRAM", std::int32_t{-1048576}),
         {"A", 4.0, "Unknown", "Unknown"}},
        {"u32 2 GiB", with(row("A"), "AdapterRAM", std::uint32_t{2147483648}), {"A", 2.0, "Unknown", "Unknown"}},
        {"u32 1 GiB", with(row("A"), "AdapterRAM", std::uint32_t{1073741824}), {"A", 1.0, "Unknown", "Unknown"}},
        {"u32 quarter GiB", with(row("A"), "AdapterRAM", std::uint32_t{268435456}), {"A", 0.3, "Unknown", "Unknown"}},
        {"64-bit RAM past 4 GiB",
         with(row("A"), "AdapterRAM", std::uint64_t{17163091968}),
         {"A", 16.0, "Unknown", "Unknown"}},
        {"RAM of another kind", with(row("A"), "AdapterRAM", std::string("4096")), {"A", 0.0, "Unknown", "Unknown"}},
        {"null driver", with(row("A"), "DriverVersion", OtherValue{}), {"A", 0.0, "Unknown", "Unknown"}},
        {"h 0 hides v",
         with(with(row("A"), "CurrentHorizontalResolution", std::uint32_t{0}), "CurrentVerticalResolution",
              std::uint32_t{1080}),
         {"A", 0.0, "Unknown", "Unknown"}},
        {"v absent",
         with(row("A"), "CurrentHorizontalResolution", std::uint32_t{1920}),
         {"A", 0.0, "Unknown", "1920x0"}},
        {"v mistyped",
         with(with(row("A"), "CurrentHorizontalResolution", std::uint32_t{1920}), "CurrentVerticalResolution",
              std::int32_t{1080}),
         {"A", 0.0, "Unknown", "1920x0"}},
        {"h signed",
         with(row("A"), "CurrentHorizontalResolution", std::int32_t{1920}),
         {"A", 0.0, "Unknown", "Unknown"}},
    };
    // Each row goes through alone, so the comparison also shows that it was not filtered out.
    for (const auto& c : cases) {
        EXPECT_EQ(make_gpu_list({c.row}), std::vector<GpuInfo>{c.info}) << c.what;
    }
}

// The lower-case Microsoft name survives because the filter compares case. The last two rows are
// dropped since a name that is not a string counts like no name.
TEST(GpuRows, NameFiltersAreCaseSensitiveSubstrings) {
    const std::vector<GpuRow> rows = {
        with(row("NVIDIA GeForce RTX 3070"), "AdapterRAM", std::uint32_t{4293918720}),
        row("Microsoft Basic Display Adapter"),
        row("Microsoft Remote Display Adapter"),
        row("Basic Render Driver"),
        row("Some BasicRender thing"),
        row("microsoft basic lower case"),
        {{"Name", std::uint32_t{5}}},
        {{"AdapterRAM", std::uint32_t{5}}},
    };
    std::vector<std::string> names;
    for (const GpuInfo& gpu : make_gpu_list(rows)) {
        names.push_back(gpu.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"NVIDIA GeForce RTX 3070", "microsoft basic lower case"}));
    EXPECT_EQ(make_gpu_list(rows).front().vram_gb, 4.0);
}

// Only an error gives the placeholder. A successful query whose rows are all filtered out gives an
// empty list, the same as one without rows.
TEST(GpuRows, FailedQueryGivesThePlaceholderAloneEmptyQueryNothing) {
    const std::vector<GpuInfo> failed = gpu_list_from_query(std::unexpected(std::string("no access")), "windows");
    EXPECT_EQ(failed, (std::vector<GpuInfo>{GpuInfo{"Detection Failed", 0.0, "Unknown", "Unknown"}}));
    EXPECT_TRUE(gpu_list_from_query(std::vector<GpuRow>{}, "windows").empty());
    EXPECT_TRUE(gpu_list_from_query(std::vector<GpuRow>{row("Microsoft Basic Display Adapter")}, "windows").empty());
}

TEST(GpuJson, KeysInRecordOrder) {
    // The zero must keep its decimal point, and an empty list must be written as [] and not as
    // null.
    EXPECT_EQ(to_json(std::vector<GpuInfo>{{"Detection Failed", 0.0, "Unknown", "Unknown"}}).dump(),
              R"([{"name":"Detection Failed","vram_gb":0.0,"driver_version":"Unknown","resolution":"Unknown"}])");
    EXPECT_EQ(to_json(std::vector<GpuInfo>{}).dump(), "[]");
}

} // namespace
} // namespace lorvane::hardware
