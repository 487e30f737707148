// Player files that lean on AMF3 references, as a game or an editor keeps them: many units that
// share one large object, a tile map of references to a few tiles, and a doubly linked list
// (every node refers back to the one before it). Written by the kernel's own AMF3 writer, which
// sends a repeat of a shared value as a reference, as Flash does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/amf/SolFile.h"
#include "kernel/amf/Variant.h"

namespace testing_support {

enum class SolShape { SharedUnits, TileMap, LinkedList };

inline const char* SolShapeName(SolShape shape)
{
    switch (shape) {
    case SolShape::SharedUnits: return "SharedUnits";
    case SolShape::TileMap: return "TileMap";
    default: return "LinkedList";
    }
}

inline std::vector<SolShape> AllSolShapes() { return {SolShape::SharedUnits, SolShape::TileMap, SolShape::LinkedList}; }

// A player's "VexaService.sol" of the shape, holding "ACC" with the port 1 and the shape's entries.
inline SolFile ShapedSol(SolShape shape)
{
    SolFile sol;
    sol.InitHeader("VexaService");
    sol.Member("ACC").Member("port") = 1.0;
    sol.Member("name") = "player";
    if (shape == SolShape::SharedUnits) {
        // 600 units share one table of 1000 statistics.
        Variant stats;
        for (uint32_t i = 0; i < 1000; ++i)
            stats.Member("s" + std::to_string(i)) = static_cast<int32_t>(i);
        stats.SetRefId(NewRefId());
        Variant& units = sol.Member("units");
        for (uint32_t i = 0; i < 600; ++i) {
            Variant& unit = units.MemberAt(i);
            unit.Member("id") = static_cast<int32_t>(i);
            unit.Member("stats") = stats;
        }
        units.SetIsArray(true);
    } else if (shape == SolShape::TileMap) {
        // A 256 x 256 map of references to four tiles.
        std::vector<Variant> tiles(4);
        const char* kinds[] = {"grass", "water", "rock", "sand"};
        for (int i = 0; i < 4; ++i) {
            tiles[i].Member("kind") = kinds[i];
            tiles[i].Member("walkable") = i != 1;
            tiles[i].Member("cost") = static_cast<int32_t>(i + 1);
            tiles[i].SetRefId(NewRefId());
        }
        Variant& grid = sol.Member("grid");
        for (uint32_t i = 0; i < 65536; ++i)
            grid.MemberAt(i) = tiles[(i * 7 + i / 256) % 4];
        grid.SetIsArray(true);
    } else {
        // 70 nodes, each holding the next inline and referring back to the one before; the
        // list's tail refers to the last node.
        std::vector<uint32_t> ids(70);
        for (uint32_t& id : ids)
            id = NewRefId();
        Variant head;
        Variant* node = &head;
        for (uint32_t i = 0; i < ids.size(); ++i) {
            node->Member("value") = static_cast<int32_t>(i);
            node->Member("label") = "node " + std::to_string(i) + " of the player's list";
            node->Member("prev") = i == 0 ? Variant() : Variant::Reference(ids[i - 1]);
            node->SetRefId(ids[i]);
            if (i + 1 < ids.size())
                node = &node->Member("next");
            else
                node->Member("next") = Variant();
        }
        Variant& list = sol.Member("list");
        list.Member("head") = head;
        list.Member("tail") = *node;
        list.Member("tail").SetRefId(ids.back());
    }
    return sol;
}

}  // namespace testing_support
