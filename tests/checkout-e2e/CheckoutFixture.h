// The assembly of the check-in fixture checked in once, and a fresh folder to check it out
// into. The originals stay in m_cad for comparison.
#pragma once

#include "CheckinFixture.h"

#include <regex>

class CheckoutFixture : public CheckinFixture {
protected:
    void SetUp() override;

    // Logs in and checks the assembly in.
    void CheckInAssembly(const std::vector<std::string>& extra = {});
    // A "checkoutEx" of the assembly's objects into m_out.
    std::string OneStepRequest(const std::string& attributes = "") const;
    // A "checkoutEx_download" of the assembly's objects into m_out.
    std::string DownloadRequest(const std::string& attributes = "") const;
    TAVPLMCSACommandResult Checkout(const std::string& attributes = "") {
        return Run("checkoutEx", OneStepRequest(attributes));
    }

    // Every file below m_out with its bytes.
    std::map<std::string, std::string> OutSnapshot() const;
    // The value of an attribute of the object with the cadid in an answer ("" when absent).
    static std::string Attribute(const std::string& answer, const std::string& cadid,
                                 const std::string& attribute);
    std::filesystem::path OutRecord(const std::string& filename) const {
        return m_out / ".VANTIRO" / (filename + ".lrd");
    }
    // No file of m_out has a temporary name.
    std::vector<std::string> TemporaryFiles() const;

    std::filesystem::path m_out;
};
