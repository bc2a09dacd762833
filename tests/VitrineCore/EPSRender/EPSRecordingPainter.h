// A painter that writes down what the interpreter asks it to draw, one line a
// call, and can refuse one chosen call the way a real painter would.
#pragma once

#include "VitrineCore/EPSRender/Interpreter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vitrine::EPSRender::testing {

class RecordingPainter : public Painter {
public:
    std::vector<std::string> calls;
    // Counts refused calls and calls made while keep is false too, so it can be larger than
    // calls.size().
    std::size_t count = 0;
    bool keep = true;      // false: only count (for runs of a million calls)
    // Matched as a prefix of the recorded name: "clip" refuses both "clip" and "clip keep" but not
    // "eoclip", while "line" would refuse lineTo along with lineWidth, lineCap and lineJoin. Empty
    // refuses nothing.
    std::string refuse;    // a call whose name starts with this throws Fail

    void save() override { note("save", {}); }
    void restore() override { note("restore", {}); }
    void concat(const Matrix& m) override { note("concat", {m.a, m.b, m.c, m.d, m.tx, m.ty}); }
    void lineWidth(double w) override { note("lineWidth", {w}); }
    void lineCap(double c) override { note("lineCap", {c}); }
    void lineJoin(double j) override { note("lineJoin", {j}); }
    void miterLimit(double m) override { note("miterLimit", {m}); }
    void dash(std::vector<double> lengths, double phase) override {
        // The phase goes last on the line: lengths 3 and 1 with phase 2 give "dash 3 1 2", and a
        // solid line with no lengths gives "dash 0".
        lengths.push_back(phase);
        note("dash", lengths);
    }
    void gray(double g) override { note("gray", {g}); }
    void rgb(double r, double g, double b) override { note("rgb", {r, g, b}); }
    void cmyk(double c, double m, double y, double k) override { note("cmyk", {c, m, y, k}); }
    void newPath() override { note("newPath", {}); }
    void moveTo(double x, double y) override { note("moveTo", {x, y}); }
    void lineTo(double x, double y) override { note("lineTo", {x, y}); }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
        note("curveTo", {x1, y1, x2, y2, x3, y3});
    }
    void rmoveTo(double dx, double dy) override { note("rmoveTo", {dx, dy}); }
    void rlineTo(double dx, double dy) override { note("rlineTo", {dx, dy}); }
    void closePath() override { note("closePath", {}); }
    void fill(FillRule rule) override { note(rule == FillRule::evenOdd ? "eofill" : "fill", {}); }
    void stroke() override { note("stroke", {}); }
    void clip(FillRule rule, bool keepPath) override {
        note(std::string(rule == FillRule::evenOdd ? "eoclip" : "clip") + (keepPath ? " keep" : ""), {});
    }
    void shade(const Dict& shading) override {
        std::string keys = "shade";
        // Only the keys are written, in the order the dictionary iterates them; a test of the
        // values has to look elsewhere.
        for (const auto& [key, value] : shading.entries) keys += " " + key;
        note(keys, {});
    }

private:
    void note(const std::string& name, const std::vector<double>& args) {
        ++count;
        // The refusal comes after counting and before recording, so a refused call raises count
        // but leaves no line. It also works while keep is false. rfind with position 0 looks at
        // the start of the name only.
        if (!refuse.empty() && name.rfind(refuse, 0) == 0) throw Interpreter::Fail{};
        if (!keep) return;
        std::string line = name;
        for (const double a : args) {
            // %g keeps six significant digits, so 0.1234567 is written as 0.123457 and whole
            // numbers carry no decimal point. Its longest output for a double, such as
            // -1.79769e+308, fits the buffer with room to spare.
            char buf[32];
            std::snprintf(buf, sizeof buf, " %g", a);
            line += buf;
        }
        calls.push_back(std::move(line));
    }
};

} // namespace vitrine::EPSRender::testing
