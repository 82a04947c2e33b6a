/*
 * Draws the logic of a configuration model as a directed Graphviz graph and returns it as SVG or
 * DOT bytes. build walks every logic instance and makes it a box node. Each pin joins the box to a
 * node for its circuit: circuits are looked up by id so every pin on the same circuit meets one
 * shared node, while constants get a fresh node per use. renderLogicGraph owns the context and
 * graph through unique_ptr deleters, writes DOT straight from the unlaid graph, and for SVG runs
 * the dot layout, renders, then frees the layout.
 */
#include "cli/config/ConfigGraph.h"

#include <cstdio>
#include <cstdlib>
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#include <memory>

namespace cli {
namespace {

// Deleter that lets unique_ptr close the graph on every return path of renderLogicGraph.
struct GraphClose {
    void operator()(Agraph_t* g) const { agclose(g); }
};
struct ContextFree {
    void operator()(GVC_t* c) const { gvFreeContext(c); }
};

// The library's label syntax takes a backslash as the start of an escape.
QByteArray labelText(const QString& text) {
    // Doubles each backslash, so a name such as a\b reaches the library as a\\b and is shown as
    // typed.
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return escaped.toUtf8();
}

void set(void* object, const char* name, const QString& value) {
    // agsafeset declares the attribute with an empty default if the graph lacks it, then sets it
    // on this object; the UTF-8 temporary lives until the call returns.
    agsafeset(object, const_cast<char*>(name), labelText(value).data(), const_cast<char*>(""));
}

Agnode_t* node(Agraph_t* g, const QString& id) {
    // With the create flag 1, agnode returns the node already named id if there is one, otherwise
    // makes it.
    return agnode(g, QByteArray(id.toUtf8()).data(), 1);
}

QString circuitId(const PinCircuit& c) {
    // Kind letter plus the number in upper-case hex, padded to two digits: analog 10 gives a0A,
    // digital 255 gives dFF; wider numbers keep all their digits.
    return (c.kind == PinCircuit::Analog ? QLatin1Char('a') : QLatin1Char('d')) +
           QString::number(c.number, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

Agnode_t* circuitNode(Agraph_t* g, const ConfigModel& model, const PinCircuit& c) {
    const QString id = circuitId(c);
    // Flag 0 only looks up, so attributes are set once and every later pin on this circuit reuses
    // the node.
    if (Agnode_t* existing = agnode(g, QByteArray(id.toUtf8()).data(), 0))
        return existing;
    Agnode_t* n = node(g, id);
    // The circuit's number picks its entry in the analog or digital table; without an entry or
    // name the id is the label.
    const auto& table = c.kind == PinCircuit::Analog ? model.analog : model.digital;
    const auto info = table.find(c.number);
    const bool named = info != table.end() && !info->second.name.isEmpty();
    set(n, "label", named ? info->second.name : id);
    set(n, "shape", QStringLiteral("ellipse"));
    if (info != table.end() && !info->second.alias.isEmpty())
        set(n, "tooltip", info->second.alias);
    if (c.kind == PinCircuit::Analog)
        set(n, "color", QStringLiteral("royalblue"));
    return n;
}

bool build(Agraph_t* g, const ConfigModel& model) {
    // Graph-wide defaults: ranks run left to right and nodes and edges share one font.
    agattr(g, AGRAPH, const_cast<char*>("rankdir"), const_cast<char*>("LR"));
    agattr(g, AGNODE, const_cast<char*>("fontname"), const_cast<char*>("DejaVu Sans"));
    agattr(g, AGEDGE, const_cast<char*>("fontname"), const_cast<char*>("DejaVu Sans"));
    agattr(g, AGEDGE, const_cast<char*>("fontsize"), const_cast<char*>("10"));
    int constants = 0;
    for (const auto& instance : model.logic) {
        // The first arg fills the cell as two hex digits before toUpper, so cell 10 with head AND
        // gives M0A AND and the head keeps its case; instances with equal cell and head map to one
        // node.
        Agnode_t* box = node(g, QStringLiteral("M%1 %2")
                                    .arg(instance.cell, 2, 16, QLatin1Char('0'))
                                    .toUpper()
                                    .arg(instance.head));
        // First label line is the head, then one key: value line per parameter.
        QStringList lines{instance.head};
        for (const auto& p : instance.params)
            lines << p.key + QStringLiteral(": ") + p.value;
        set(box, "label", lines.join(QLatin1Char('\n')));
        set(box, "shape", QStringLiteral("box"));
        for (const auto& pin : instance.pins) {
            if (pin.circuit.kind == PinCircuit::None)
                continue;
            Agnode_t* wire;
            if (pin.circuit.kind == PinCircuit::Constant0 || pin.circuit.kind == PinCircuit::Constant1) {
                // One node per use keeps the constants from pulling unrelated instances together.
                wire = node(g, QStringLiteral("const%1").arg(++constants));
                set(wire, "label",
                    pin.circuit.kind == PinCircuit::Constant0 ? QStringLiteral("0") : QStringLiteral("1"));
                set(wire, "shape", QStringLiteral("circle"));
            } else {
                wire = circuitNode(g, model, pin.circuit);
            }
            // Output pins point from the box to the circuit; every other group points from the
            // circuit into the box.
            const bool output = pin.group == PinGroup::AnalogOut || pin.group == PinGroup::DigitalOut;
            // agedge returns null when it cannot make the edge; build then stops and the caller
            // reports it, closing the partly built graph.
            Agedge_t* e = output ? agedge(g, box, wire, nullptr, 1) : agedge(g, wire, box, nullptr, 1);
            if (!e)
                return false;
            set(e, "label", pin.options.isEmpty() ? pin.name : pin.name + QLatin1Char(' ') + pin.options);
        }
    }
    return true;
}

} // namespace

bool renderLogicGraph(const ConfigModel& model, GraphFormat format, QByteArray& out, QString& error) {
    // The context outlives the graph it lays out.
    std::unique_ptr<GVC_t, ContextFree> context(gvContext());
    std::unique_ptr<Agraph_t, GraphClose> graph(agopen(const_cast<char*>("logic"), Agdirected, nullptr));
    // A null graph and a failed build give the same message.
    if (!graph || !build(graph.get(), model)) {
        error = QStringLiteral("the graph could not be built");
        return false;
    }
    // DOT needs neither the context nor a layout, so it is handled before either is checked.
    if (format == GraphFormat::Dot) {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* stream = open_memstream(&buffer, &size);
        if (!stream) {
            error = QStringLiteral("no memory for the graph");
            return false;
        }
        const int rc = agwrite(graph.get(), stream);
        // The stream is closed first because buffer and size are only complete once it is flushed.
        std::fclose(stream);
        out = QByteArray(buffer, static_cast<qsizetype>(size));
        // open_memstream allocates the buffer with malloc, so it is released with free after
        // copying; out is filled even when agwrite failed.
        std::free(buffer);
        if (rc != 0)
            error = QStringLiteral("the graph could not be written");
        return rc == 0;
    }
    // A null context is only an error for SVG; gvLayout fails when the dot engine cannot be
    // loaded.
    if (!context || gvLayout(context.get(), graph.get(), "dot") != 0) {
        error = QStringLiteral("the graph could not be laid out (is the dot layout plug-in installed?)");
        return false;
    }
    char* data = nullptr;
    unsigned int length = 0;
    const int rc = gvRenderData(context.get(), graph.get(), "svg", &data, &length);
    if (rc == 0)
        out = QByteArray(data, static_cast<qsizetype>(length));
    // gvRenderData allocates the bytes; they are freed whether or not rendering succeeded.
    gvFreeRenderData(data);
    gvFreeLayout(context.get(), graph.get());
    if (rc != 0)
        error = QStringLiteral("the graph could not be drawn as SVG");
    return rc == 0;
}

} // namespace cli
