// The baseline a host would write on the XML engine directly: pugixml's
// load_file and a walk that converts every attribute to a wide string, with
// the same checks of the frame and the same fields filled as
// ChannelCfg::LoadXml, keeping each value as the host does: moved into its
// field, or copied from one scratch string (which costs what the copying
// host's strings cost: a copy of four or five characters is given room for
// six, a 48-byte block where the moved string takes 32).

#ifndef VELA_BENCH_SUPPORT_PUGIBASELINE_H_
#define VELA_BENCH_SUPPORT_PUGIBASELINE_H_

#include <cstring>
#include <string>

#include <pugixml.hpp>

#include "BenchConfig.h"

namespace bench {

inline bool PugiLoadOne(const std::string& path, ChannelCfg& cfg, Host host = Host::kMoves) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str()))
        return false;
    pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "Configuration") != 0 ||
        std::strcmp(root.attribute("Version").value(), "1") != 0)
        return false;
    pugi::xml_node content = root.first_child();
    if (content.type() != pugi::node_element)
        return false;
    for (pugi::xml_node e = content.first_child(); e; e = e.next_sibling()) {
        if (e.type() != pugi::node_element)
            continue;
        Channel ch;
        std::wstring value;
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
            const std::wstring name = pugi::as_wide(a.name());
            value = pugi::as_wide(a.value());
            std::wstring* field = name == L"Id"     ? &ch.id
                                  : name == L"Name" ? &ch.name
                                  : name == L"Url"  ? &ch.url
                                                    : nullptr;
            if (field && host == Host::kMoves)
                *field = std::move(value);
            else if (field)
                *field = value;
        }
        cfg.channels.push_back(std::move(ch));
    }
    return true;
}

}  // namespace bench

#endif  // VELA_BENCH_SUPPORT_PUGIBASELINE_H_
