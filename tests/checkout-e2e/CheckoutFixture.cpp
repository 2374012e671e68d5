/*
 * Builds check-out requests for the checked-in assembly and reads back what arrived in the output
 * folder. SetUp creates m_out, CheckInAssembly puts the objects on the server, and the request
 * builders then turn m_files into XML that points at m_out. DownloadRequest copies facts from the
 * server's state, so the check-in has to come before it. The other helpers inspect results: the
 * bytes in the folder, one attribute of an answer, leftover temporary names.
 */
#include "CheckoutFixture.h"

void CheckoutFixture::SetUp() {
    // m_out is built from m_dir, so the base fixture is set up first.
    CheckinFixture::SetUp();
    m_out = m_dir / "out";
    std::filesystem::create_directories(m_out);
}

void CheckoutFixture::CheckInAssembly(const std::vector<std::string>& extra) {
    StartAndLogin(extra);
    const TAVPLMCSACommandResult checkin = Checkin(AssemblyRequest());
    ASSERT_EQ(checkin.result, S_OK) << checkin.responseText.str();
}

namespace {
std::string Objects(const std::vector<CadFile>& files) {
    std::string xml = "<cadobjectlist>";
    for (const CadFile& file : files) {
        xml += "<cadobject cadid=\"" + file.cadid + "\" type=\"" + file.type + "\"/>";
    }
    return xml + "</cadobjectlist>";
}
} // namespace

std::string CheckoutFixture::OneStepRequest(const std::string& attributes) const {
    return "<request cname=\"checkoutEx\" cse=\"KESTREL\" iid=\"1\" workingdirectory=\"" +
           m_out.string() + "\" " + attributes + ">" + Objects(m_files) + "</request>";
}

std::string CheckoutFixture::DownloadRequest(const std::string& attributes) const {
    std::string xml = "<request cname=\"checkoutEx\" mode=\"download\" cse=\"KESTREL\" "
                      "workingdirectory=\"" +
                      m_out.string() + "\" " + attributes + "><cadobjectlist>";
    const nlohmann::json state = const_cast<CheckoutFixture*>(this)->SimState();
    for (const CadFile& file : m_files) {
        // An object without one of these keys falls back to an empty phid or hashcode, or to a
        // size of 0.
        const nlohmann::json object = Object(state, file.cadid);
        xml += "<cadobject cadid=\"" + file.cadid + "\" phid=\"" +
               object.value("phid", std::string()) + "\" type=\"" + file.type + "\" filename=\"" +
               file.filename + "\" hashcode=\"" + object.value("md5", std::string()) +
               "\" authfilesize=\"" + std::to_string(object.value("size", 0)) + "\"/>";
    }
    return xml + "</cadobjectlist></request>";
}

std::map<std::string, std::string> CheckoutFixture::OutSnapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_out)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), m_out).string()] = ReadFile(entry.path());
        }
    }
    return files;
}

std::string CheckoutFixture::Attribute(const std::string& answer, const std::string& cadid,
                                       const std::string& attribute) {
    // The closing quote is part of the search, so CI-PRT-1 does not match CI-PRT-10.
    const std::size_t at = answer.find("cadid=\"" + cadid + "\"");
    if (at == std::string::npos) {
        return "";
    }
    // Cutting out the single element keeps a neighbour's attribute from being returned, and the
    // attributes may stand in any order.
    const std::size_t start = answer.rfind('<', at);
    const std::size_t end = answer.find('>', at);
    const std::string element = answer.substr(start, end - start);
    const std::regex pattern("\\s" + attribute + "=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(element, match, pattern) ? match[1].str() : "";
}

std::vector<std::string> CheckoutFixture::TemporaryFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_out)) {
        const std::string name = entry.path().filename().string();
        // The first test is a prefix match, the other two match anywhere in the name.
        if (name.rfind(".co-", 0) == 0 || name.find(".part") != std::string::npos ||
            name.find(".tmp") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}
