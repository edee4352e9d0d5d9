// The baseline a host would write on the XML engine directly: pugixml's
// load_file and a walk that converts every attribute to a wide string, with
// the same checks of the frame and the same fields filled as
// ChannelCfg::LoadXml.

#ifndef VELA_BENCH_SUPPORT_PUGIBASELINE_H_
#define VELA_BENCH_SUPPORT_PUGIBASELINE_H_

#include <cstring>
#include <string>

#include <pugixml.hpp>

#include "BenchConfig.h"

namespace bench {

inline bool PugiLoadOne(const std::string& path, ChannelCfg& cfg) {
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
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
            const std::wstring name = pugi::as_wide(a.name());
            std::wstring value = pugi::as_wide(a.value());
            if (name == L"Id")
                ch.id = std::move(value);
            else if (name == L"Name")
                ch.name = std::move(value);
            else if (name == L"Url")
                ch.url = std::move(value);
        }
        cfg.channels.push_back(std::move(ch));
    }
    return true;
}

}  // namespace bench

#endif  // VELA_BENCH_SUPPORT_PUGIBASELINE_H_
