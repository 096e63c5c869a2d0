// Targets by name: sfx build's --target as its help and man page list it, the error
// for a target whose stub is nowhere, and sfx list telling which stub a volume carries.
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "reader/stub_target.h"
#include "support/volume_fixture.h"
#include "tool/build_helpers.h"

namespace fs = std::filesystem;

namespace sfx::testing {
namespace {

// Checks by running sfx as a process that the targets it knows, the ones it reports in errors and
// the ones it reads back from a volume agree. The first two tests loop over reader::stubTargets(),
// so a new row is checked without a change here, except in the unknown-target message, whose list
// of names is a literal and has to change with the table. The last test lists volumes that sfx
// built itself, then volumes wrapped by buildVolume around stub bytes made up in the test.
class TargetTest : public BuildTest {};

TEST_F(TargetTest, HelpAndManPageListEveryTarget) {
    Outcome help = build({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    std::ifstream in(fs::path(SFX_SOURCE_DIR) / "man" / "sfx.1");
    std::string man(std::istreambuf_iterator<char>(in), {});
    // The man page escapes its hyphens.
    auto manName = [](std::string name) {
        // The insert moves the hyphen to at + 1, so the step of 2 lands past it; a step of 1 would
        // find the same hyphen again without end. "linux-aarch64" becomes "linux\-aarch64".
        for (std::size_t at = 0; (at = name.find('-', at)) != std::string::npos; at += 2) name.insert(at, "\\");
        return name;
    };
    for (const reader::TargetRow& row : reader::stubTargets()) {
        EXPECT_NE(help.out.find(std::string("  ") + row.name + " "), std::string::npos) << row.name;
        EXPECT_NE(man.find(".B " + manName(row.name) + "\n"), std::string::npos) << row.name;
    }
    EXPECT_NE(help.out.find("  host "), std::string::npos);
}

TEST_F(TargetTest, ATargetWithoutItsStubNamesWhereItLooked) {
    // sfx alone in a directory of its own: beside it and below it, no stub.
    file("a.txt", "x");
    // The lookup starts beside the running sfx, so a copy in an empty directory finds no stub even
    // when the built tool has some beside it.
    fs::path lone = emptyDirectory("lone") / "sfx";
    fs::copy_file(SFX_TOOL_PATH, lone);
    for (const reader::TargetRow& row : reader::stubTargets()) {
        Outcome built = run({lone.string(), "build", "--target", row.name, "-o", (root_ / "V.EXE").string(),
                             tree_.string()},
                            root_);
        EXPECT_EQ(built.exitCode, 1) << row.name;
        for (std::string text : {std::string("cannot find the stub for ") + row.name,
                                 "'" + (lone.parent_path() / row.stubFile).string() + "'", std::string("--stub PATH")})
            EXPECT_NE(built.err.find(text), std::string::npos) << text << " in " << built.err;
        EXPECT_FALSE(fs::exists(root_ / "V.EXE"));
    }
    // A name outside the table is a usage error, code 2; a known target whose stub cannot be found
    // gave 1 above.
    Outcome unknown = build({"--target", "linux-arm", "-o", (root_ / "V.EXE").string(), tree_.string()});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown target 'linux-arm' (host, linux-x86_64, linux-aarch64, windows-x86_64, dos)"),
              std::string::npos)
        << unknown.err;
}

TEST_F(TargetTest, ListSaysWhichStubAVolumeCarries) {
    file("a.txt", "x");
    struct Case {
        std::vector<std::string> choice;
        const char* line;
        const char* target;  // in the JSON document
    };
    // The dos case holds on any host. The cases pushed below expect the host's own target, so they
    // are compiled only where that is linux-x86_64.
    std::vector<Case> cases = {{{"--target", "dos"}, "stub: ours, dos", "dos"}};
#if defined(__linux__) && defined(__x86_64__)
    cases.push_back({{}, "stub: ours, linux-x86_64", "linux-x86_64"});
    cases.push_back({{"--target", "linux-x86_64"}, "stub: ours, linux-x86_64", "linux-x86_64"});
#endif
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.choice;
        arguments.insert(arguments.end(), {"-q", "-o", (root_ / "OURS.EXE").string(), tree_.string()});
        ASSERT_EQ(build(arguments).exitCode, 0) << c.line;
        Outcome listed = run({SFX_TOOL_PATH, "list", (root_ / "OURS.EXE").string()}, root_);
        EXPECT_NE(listed.out.find(std::string("\n") + c.line + "\n"), std::string::npos) << listed.out;
        Outcome json = run({SFX_TOOL_PATH, "list", "--json", (root_ / "OURS.EXE").string()}, root_);
        nlohmann::json stub = nlohmann::json::parse(json.out)["stub"];
        EXPECT_EQ(stub["ours"], true);
        EXPECT_EQ(stub["target"], c.target);
    }
    // Another make's stub: a guess from its header, or none.
    Bytes elf(200, 0);
    // The literal is split because a hex escape takes every hex digit after it: "\x7FELF" would
    // read the E as part of the number.
    for (int i = 0; i < 4; ++i) elf[i] = std::uint8_t("\x7F" "ELF"[i]);
    // Byte 5 marks the ELF header as little-endian, so the machine number at offset 18 has its low
    // byte first: 183 is aarch64, and byte 19 stays 0.
    elf[5] = 1;
    elf[18] = 183;
    const std::pair<Bytes, const char*> foreign[] = {
        {elf, "stub: not ours, ELF for aarch64: for linux-aarch64?"},
        {Bytes(200, 0xCC), "stub: not ours, no executable header known here"},
    };
    for (const auto& [stub, line] : foreign) {
        writeBytes(root_ / "OTHER.EXE", buildVolume(stub, {{"", {{"A.TXT", storedMember("a")}}}}).bytes);
        Outcome listed = run({SFX_TOOL_PATH, "list", (root_ / "OTHER.EXE").string()}, root_);
        // A foreign stub is only reported; it does not make the listing fail.
        EXPECT_EQ(listed.exitCode, 0);
        EXPECT_NE(listed.out.find(std::string("\n") + line + "\n"), std::string::npos) << listed.out;
    }
}

}  // namespace
}  // namespace sfx::testing
