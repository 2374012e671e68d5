/*
 * Fills the store and the vault with a fixed sample product structure. Builder creates each object
 * together with its vault file and numbers them in order of creation, while load walks the product
 * table and links each part to its sub-assembly and each sub-assembly to its product. Names, ids,
 * sizes and contents depend only on the tables and the running numbers, so every load gives the
 * same data. Changing the order of the add calls therefore changes cadids, file sizes and locks.
 */
#include "DemoSeed.h"

#include "Crypto.h"
#include "Store.h"
#include "Vault.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>

namespace {

struct Product {
    const char* name;
    std::array<const char*, 4> subs;
};

const std::array<Product, 5> kProducts = {{
    {"ENGINE", {"CYLINDER-HEAD", "CRANKCASE", "INTAKE", "EXHAUST"}},
    {"GEARBOX", {"INPUT-SHAFT", "OUTPUT-SHAFT", "HOUSING", "SHIFTER"}},
    {"PUMP", {"IMPELLER", "VOLUTE", "MOTOR-MOUNT", "SEAL"}},
    {"CHASSIS", {"FRONT-AXLE", "REAR-AXLE", "SUSPENSION", "STEERING"}},
    {"CONVEYOR", {"DRIVE", "IDLER", "BELT-FRAME", "TENSIONER"}},
}};

const std::array<const char*, 12> kPartFamilies = {"BOLT-M8", "NUT-M8", "WASHER-M8", "SHAFT",
                                                   "BRACKET", "GEAR",   "HOUSING",   "PIN",
                                                   "SPRING",  "GASKET", "BEARING",   "BOLT-M10"};

std::string number(int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Adds objects one at a time; sequence_ counts them and drives the cadid, the file size and the
// demo locks.
class Builder {
public:
    Builder(Store& store, Vault& vault) : store_(store), vault_(vault) {}

    std::string add(const std::string& type, const std::string& name) {
        ++sequence_;
        ObjectRecord o;
        // Derived from the name alone, so an object keeps its phid across reloads, and two objects
        // with the same name would get the same phid.
        o.phid = upper(Crypto::md5Hex("phid:" + name));
        o.cadid = "KESTREL-" + number(sequence_, 6);
        o.type = type;
        o.name = name;
        const char* extension = type == "Assembly" ? ".asm" : type == "Drawing" ? ".drw" : ".prt";
        o.filename = lower(name) + extension;
        o.revision = "A";
        o.cadOrigin = "KESTREL";
        // Locks objects 7, 57, 107 and so on for the user "multi", six of the 300. The first of
        // them is the part GASKET-0003.
        o.lockedBy = sequence_ % 50 == 7 ? "multi" : "";
        o.vaultFile = o.phid + "_" + o.filename;
        // Needs the fields set above, as the text quotes them. Size and MD5 are then taken from
        // the very bytes written to the vault, so the record and the file agree.
        const std::string bytes = content(o);
        o.size = static_cast<std::int64_t>(bytes.size());
        o.md5 = Crypto::md5Hex(bytes);
        vault_.write(o.vaultFile, bytes);
        store_.addObject(o);
        return o.phid;
    }

    void link(const std::string& parent, const std::string& child, int quantity) {
        store_.addLink({parent, child, quantity});
    }

private:
    std::string content(const ObjectRecord& o) const {
        std::string out = "KESTREL demo file\ntype: " + o.type + "\nname: " + o.name +
                          "\ncadid: " + o.cadid + "\nrevision: " + o.revision + "\n";
        // Spreads the sizes from 512 to 4607 bytes by running number: object 7 gets 512 + 259 =
        // 771 bytes, and object 111 wraps around to 512 + 11 = 523.
        const std::size_t target = 512 + static_cast<std::size_t>(sequence_ * 37 % 4096);
        std::size_t line = 0;
        while (out.size() < target) {
            out += "geometry " + std::to_string(line++) + " " + o.name + "\n";
        }
        // The loop overshoots by up to one line, so the text is cut to the exact size, often in
        // the middle of a line.
        out.resize(target);
        return out;
    }

    Store& store_;
    Vault& vault_;
    int sequence_ = 0;
};

} // namespace

void DemoSeed::loadUsers(Store& store) {
    store.addUser("demo", "demo", "en", {"Designer.ACME.Engineering"});
    store.addUser("multi", "multi", "en", {"Designer.ACME.Engineering", "Reviewer.ACME.Quality"});
}

void DemoSeed::load(Store& store, Vault& vault) {
    // All store changes, the users included, run inside one store transaction.
    store.transaction([&] {
        loadUsers(store);
        store.clearObjects();
        vault.clear();
        Builder builder(store, vault);
        int partNumber = 0;
        for (std::size_t p = 0; p < kProducts.size(); ++p) {
            const auto& product = kProducts[p];
            const std::string topName =
                std::string(product.name) + "-ASM-" + number(static_cast<int>(p) + 1, 3);
            const std::string top = builder.add("Assembly", topName);
            builder.add("Drawing", topName + "-DRW");
            for (std::size_t s = 0; s < product.subs.size(); ++s) {
                // The product gives the tens and the sub-assembly the units, both counted from 1:
                // the first is CYLINDER-HEAD-ASM-011 and the last TENSIONER-ASM-054.
                const std::string subName = std::string(product.subs[s]) + "-ASM-" +
                                            number(static_cast<int>((p + 1) * 10 + s + 1), 3);
                const std::string sub = builder.add("Assembly", subName);
                builder.add("Drawing", subName + "-DRW");
                builder.link(top, sub, 1);
                for (int i = 0; i < 10; ++i) {
                    ++partNumber;
                    // Cycles through the twelve families, starting at PIN: part 1 has index 7 and
                    // becomes PIN-0001, and part 6 has index 0 and becomes BOLT-M8-0006. The
                    // running number keeps names unique when a family comes round again.
                    const std::string family =
                        kPartFamilies[(partNumber + 6) % kPartFamilies.size()];
                    const std::string partName = family + "-" + number(partNumber, 4);
                    const std::string part = builder.add("Part", partName);
                    // The prefix test covers both bolt sizes; bolts, nuts and washers are linked
                    // four times per sub-assembly, other parts once.
                    const bool fastener = family.rfind("BOLT", 0) == 0 ||
                                          family.rfind("NUT", 0) == 0 ||
                                          family.rfind("WASHER", 0) == 0;
                    builder.link(sub, part, fastener ? 4 : 1);
                    // Every fourth part gets a drawing, 50 of the 200. Drawings are objects of
                    // their own and are not linked into the structure.
                    if (partNumber % 4 == 0) {
                        builder.add("Drawing", partName + "-DRW");
                    }
                }
            }
        }
    });
}
