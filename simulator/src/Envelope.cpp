/*
 * Builds a server answer as a pugixml tree and writes it out on demand. The constructor lays down
 * a complete success answer, so the setters only overwrite parts of it, and fail() can turn the
 * same tree into a failure at any point before text() is called. root_ is a handle into doc_,
 * which owns the nodes.
 */
#include "Envelope.h"

Envelope::Envelope(const std::string& cname) {
    root_ = doc_.append_child("response");
    root_.append_attribute("cname") = cname.c_str();
    root_.append_attribute("result") = "success";
    root_.append_attribute("state") = "StateSuccessful";
    root_.append_attribute("format") = "XML";
    root_.append_attribute("jobid") = "";
    root_.append_child("info");
    root_.append_child("commanddata").append_child(pugi::node_cdata).set_value("");
}

std::string Envelope::failureText(const std::string& cname, const std::string& code,
                                  const std::string& message) {
    Envelope out(cname);
    out.fail(code, message);
    return out.text();
}

// Keeps cname and jobid. All children are removed first, so info or command data set earlier does
// not reach the client and a second call still leaves a single error element.
void Envelope::fail(const std::string& code, const std::string& message) {
    root_.attribute("result") = "failure";
    root_.attribute("state") = "StateFailed";
    root_.attribute("format") = "XML";
    while (root_.first_child()) {
        root_.remove_child(root_.first_child());
    }
    auto error = root_.append_child("error");
    error.append_attribute("code") = code.c_str();
    error.append_child(pugi::node_cdata).set_value(message.c_str());
}

// After fail() the info element is gone; it is then made anew, ahead of the other children.
pugi::xml_node Envelope::info() {
    auto node = root_.child("info");
    return node ? node : root_.prepend_child("info");
}

void Envelope::setCommandData(const std::string& json) {
    auto node = root_.child("commanddata");
    if (!node) {
        node = root_.append_child("commanddata");
    }
    // Without this a second call would add another CDATA section beside the first.
    node.remove_children();
    node.append_child(pugi::node_cdata).set_value(json.c_str());
}

void Envelope::setFormat(const std::string& format) {
    root_.attribute("format") = format.c_str();
}

void Envelope::setState(const std::string& state) {
    root_.attribute("state") = state.c_str();
}

void Envelope::setJobId(const std::string& jobId) {
    root_.attribute("jobid") = jobId.c_str();
}

bool Envelope::succeeded() const {
    return std::string(root_.attribute("result").value()) == "success";
}

namespace {

// Appends what pugixml writes to a string: a large answer is written once, not through a
// stream and copied out of it.
class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override {
        out_.append(static_cast<const char*>(data), size);
    }

private:
    std::string& out_;
};

} // namespace

std::string Envelope::text() const {
    std::string out;
    StringWriter writer(out);
    // pugixml writes an XML declaration in front by itself, since doc_ holds none.
    doc_.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    return out;
}
