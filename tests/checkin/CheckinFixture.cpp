/*
 * Builds the check-in test environment and compares what a check-in leaves behind on disk and on
 * the platform. SetUp fills m_cad with repeatable random files, StartAndLogin must run before a
 * test sends a request, and Request turns the CadFile list into the XML to send. Afterwards Object
 * and Versions read the simulator's state, while Record and Snapshot read the folder. Everything
 * hangs on m_cad and m_files, so a test that alters a request works on a copy of m_files and keeps
 * the original for its checks.
 */
#include "CheckinFixture.h"

#include "core/KORTraceSink.h"
#include "framework/TAVPLMCSACmdHdlr.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

void CheckinFixture::SetUp() {
    SessionFixture::SetUp();
    m_cad = m_dir / "cad";
    std::filesystem::create_directories(m_cad);
    // Has to exist up front: the DO service tests write the port file below it through an
    // ofstream, which creates no folders.
    std::filesystem::create_directories(m_dir / "run");
    // No DO service of the workstation shows through: the port file lives in our folder.
    setenv("XDG_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
    TAVPLMCSACmdHdlr::CancelAll(false);

    // Tests pick entries by position (files[1] and files[2] are parts) and by file name, so the
    // order and the names matter.
    m_files = {{"CI-ASM-1", "Assembly", "gearbox-asm.asm"},
               {"CI-PRT-1", "Part", "gear-0001.prt"},
               {"CI-PRT-2", "Part", "shaft-0002.prt"},
               {"CI-PRT-3", "Part", "housing-0003.prt"},
               {"CI-DRW-1", "Drawing", "gearbox-asm.drw"}};
    unsigned seed = 1;
    for (const CadFile& file : m_files) {
        WriteRandom(m_cad / file.filename, 64 * 1024 + seed * 37 * 1024, seed);
        ++seed;
    }
    SimPost("/sim/config", R"({"job_polls":1})");
}

void CheckinFixture::TearDown() {
    TAVPLMCSACmdHdlr::CancelAll(false);
    SessionFixture::TearDown();
}

void CheckinFixture::StartAndLogin(const std::vector<std::string>& extra) {
    // Extra flags come after the common ones: a test passing "--job-timeout 1" sends
    // "--job-timeout 5 --job-timeout 1" and counts on the later value winning.
    std::vector<std::string> flags = {"--job-timeout", "5"};
    flags.insert(flags.end(), extra.begin(), extra.end());
    StartHost(flags);
    const TAVPLMCSACommandResult login = Login();
    // A failed assertion leaves only this helper; the calling test body runs on.
    ASSERT_EQ(login.result, S_OK) << login.problem.str() << login.responseText.str();
    Trace();
}

std::string CheckinFixture::Request(const std::vector<CadFile>& files,
                                    const std::string& extra) const {
    std::string xml = "<request cname=\"checkinEx\" version=\"9.0\"><command>checkin</command>"
                      "<cadobjectlist>";
    for (const CadFile& file : files) {
        xml += "<cadobject cadid=\"" + file.cadid + "\" selected=\"true\" type=\"" + file.type +
               "\" bustype=\"" + file.type + "\" filename=\"" + file.filename + "\" dirname=\"" +
               m_cad.string() + "\" cadorigin=\"KESTREL\" hashcode=\"\"/>";
    }
    // The extra text lands inside the list, so it has to be complete cadobject elements.
    return xml + extra + "</cadobjectlist></request>";
}

nlohmann::json CheckinFixture::Object(const nlohmann::json& state, const std::string& cadid) const {
    if (state.contains("objects")) {
        for (const auto& object : state["objects"]) {
            if (object.value("cadid", "") == cadid) {
                return object;
            }
        }
    }
    return nullptr;
}

void CheckinFixture::WriteRandom(const std::filesystem::path& path, std::size_t size,
                                 unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the caller hashes or sends the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::filesystem::path CheckinFixture::Record(const std::string& filename) const {
    // The suffix is added to the full name, which keeps gearbox-asm.asm.lrd and
    // gearbox-asm.drw.lrd apart.
    return m_cad / ".VANTIRO" / (filename + ".lrd");
}

std::map<std::string, std::string> CheckinFixture::Snapshot() const {
    std::map<std::string, std::string> files;
    // The iterator does not descend into linked folders, so files behind a linked ".VANTIRO" stay
    // out of the snapshot.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_cad)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), m_cad).string()] = ReadFile(entry.path());
        }
    }
    return files;
}

std::string CheckinFixture::Differences(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after) {
    std::string out;
    for (const auto& [name, bytes] : before) {
        const auto it = after.find(name);
        if (it == after.end()) {
            out += " gone:" + name;
        } else if (it->second != bytes) {
            out += " changed:" + name;
        }
    }
    // The second pass looks only for added names; a renamed file therefore shows up as both gone
    // and new.
    for (const auto& [name, bytes] : after) {
        if (!before.count(name)) {
            out += " new:" + name;
        }
    }
    return out;
}

std::map<std::string, int> CheckinFixture::Versions() {
    const nlohmann::json state = SimState();
    std::map<std::string, int> versions;
    for (const CadFile& file : m_files) {
        const nlohmann::json object = Object(state, file.cadid);
        // The null test comes first because a null object cannot be indexed by key.
        versions[file.cadid] =
            object.is_null() || !object["version"].is_number() ? 0 : object["version"].get<int>();
    }
    return versions;
}
