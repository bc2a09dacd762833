#!/usr/bin/python3
"""Rebuilds the MobileNetV2 explicit-content classifier that the npm package
nsfwjs ships (a Keras layers model in TensorFlow.js form, uint8-quantised
weights) as an ONNX model that OpenCV's DNN module loads.

The package's files are only read, never run: the JavaScript wrappers around
the model topology and the weights are parsed as data, and their SHA-256
sums are checked first.

Input: 1 x 3 x 224 x 224 RGB in [0, 1]. Output "levels", four scores:
neutral = Neutral + Drawing, low = 0, medium = Sexy, high = Porn + Hentai.

Usage: nsfwjs_to_onnx.py PACKAGE_DIR OUTPUT.onnx [--reference OUT.json]
"""
import base64
import hashlib
import json
import re
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

MODEL_DIR = "dist/models/mobilenet_v2"
EXPECTED = {
    "model.min.js": "c32f104fd562b08cdff5ed69dfe1209643afa47e792fb12751d2949aa61a397a",
    "group1-shard1of1.min.js": "ef2e0a63f7d2c4960b37b024b669313f65d3c45cd59e9042636c55b39de53517",
}
CLASSES = ["Drawing", "Hentai", "Neutral", "Porn", "Sexy"]


class JsLiteral:
    """A reader of the JavaScript object literals the bundles hold: objects,
    arrays, strings, numbers, !0/!1, true, false, null. Nothing else."""

    number = re.compile(r"-?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")
    ident = re.compile(r"[A-Za-z_$][A-Za-z0-9_$]*")

    def __init__(self, text, pos):
        self.s, self.i = text, pos

    def ws(self):
        while self.i < len(self.s) and self.s[self.i] in " \t\r\n":
            self.i += 1

    def value(self, depth=0):
        if depth > 64:
            raise ValueError("nesting too deep")
        self.ws()
        c = self.s[self.i]
        if c == "{":
            self.i += 1
            out = {}
            self.ws()
            if self.s[self.i] == "}":
                self.i += 1
                return out
            while True:
                self.ws()
                if self.s[self.i] == '"':
                    key = self.string()
                else:
                    m = self.ident.match(self.s, self.i)
                    if not m:
                        raise ValueError("bad key at %d" % self.i)
                    key = m.group(0)
                    self.i = m.end()
                self.ws()
                if self.s[self.i] != ":":
                    raise ValueError("expected ':' at %d" % self.i)
                self.i += 1
                out[key] = self.value(depth + 1)
                self.ws()
                if self.s[self.i] == ",":
                    self.i += 1
                    continue
                if self.s[self.i] == "}":
                    self.i += 1
                    return out
                raise ValueError("expected ',' or '}' at %d" % self.i)
        if c == "[":
            self.i += 1
            out = []
            self.ws()
            if self.s[self.i] == "]":
                self.i += 1
                return out
            while True:
                out.append(self.value(depth + 1))
                self.ws()
                if self.s[self.i] == ",":
                    self.i += 1
                    continue
                if self.s[self.i] == "]":
                    self.i += 1
                    return out
                raise ValueError("expected ',' or ']' at %d" % self.i)
        if c == '"':
            return self.string()
        if self.s.startswith("!0", self.i):
            self.i += 2
            return True
        if self.s.startswith("!1", self.i):
            self.i += 2
            return False
        for word, v in (("true", True), ("false", False), ("null", None)):
            if self.s.startswith(word, self.i):
                self.i += len(word)
                return v
        m = self.number.match(self.s, self.i)
        if m:
            self.i = m.end()
            t = m.group(0)
            return float(t) if any(ch in t for ch in ".eE") else int(t)
        raise ValueError("unexpected %r at %d" % (c, self.i))

    def string(self):
        j = self.i + 1
        out = []
        while self.s[j] != '"':
            if self.s[j] == "\\":
                out.append(json.loads('"' + self.s[j:j + 2] + '"') if self.s[j + 1] != "u" else chr(int(self.s[j + 2:j + 6], 16)))
                j += 6 if self.s[j + 1] == "u" else 2
            else:
                out.append(self.s[j])
                j += 1
        self.i = j + 1
        return "".join(out)


def exported(text, marker):
    pos = text.find(marker)
    if pos < 0:
        raise ValueError("bundle layout not recognised")
    return JsLiteral(text, pos + len(marker)).value()


def read_package(package):
    files = {}
    for name, digest in EXPECTED.items():
        data = open("%s/%s/%s" % (package, MODEL_DIR, name), "rb").read()
        got = hashlib.sha256(data).hexdigest()
        if got != digest:
            raise SystemExit("nsfwjs file %s has SHA-256 %s, expected %s" % (name, got, digest))
        files[name] = data.decode("utf-8")
    model = exported(files["model.min.js"], "a.exports=")
    blob = base64.b64decode(exported(files["group1-shard1of1.min.js"], "h.exports="), validate=True)
    weights, offset = {}, 0
    for group in model["weightsManifest"]:
        for spec in group["weights"]:
            count = int(np.prod(spec["shape"])) if spec["shape"] else 1
            q = spec.get("quantization")
            if q:
                if q["dtype"] != "uint8":
                    raise ValueError("unsupported quantisation " + q["dtype"])
                raw = np.frombuffer(blob, dtype=np.uint8, count=count, offset=offset).astype(np.float64)
                offset += count
                values = raw * q["scale"] + q["min"]
            else:
                values = np.frombuffer(blob, dtype="<f4", count=count, offset=offset).astype(np.float64)
                offset += 4 * count
            weights[spec["name"]] = values.reshape(spec["shape"])
    if offset != len(blob):
        raise ValueError("weights do not fill the shard exactly (%d of %d bytes)" % (offset, len(blob)))
    return model["modelTopology"], weights



def same_pads(size, k, s):
    """TensorFlow's 'same' padding: the extra pixel goes after."""
    out = -(-size // s)
    total = max((out - 1) * s + k - size, 0)
    return total // 2, total - total // 2, out


def layers_of(topology):
    layers = topology["model_config"]["config"]["layers"]
    for l in layers:
        nodes = l["inbound_nodes"]
        if len(nodes) > 1:
            raise ValueError("shared layer %s not supported" % l["name"])
        l["inputs"] = [n[0] for n in nodes[0]] if nodes else []
    return layers


def convert(topology, weights):
    """The Keras graph as ONNX nodes in NCHW, batch norms folded into the
    convolutions before them."""
    layers = layers_of(topology)
    consumers = {}
    for l in layers:
        for i in l["inputs"]:
            consumers.setdefault(i, []).append(l)
    nodes, inits = [], []
    alias, pending_pad, size = {}, {}, {}
    conv_of = {}

    def name(t):
        return alias.get(t, t)

    def const(n, a):
        inits.append(numpy_helper.from_array(np.ascontiguousarray(a, dtype=np.float32), n))
        return n

    for l in layers:
        kind, cfg, n = l["class_name"], l["config"], l["name"]
        ins = [name(i) for i in l["inputs"]]
        if kind == "InputLayer":
            if cfg["batch_input_shape"][1:] != [224, 224, 3]:
                raise ValueError("unexpected input shape")
            alias[n] = "input"
            size["input"] = 224
        elif kind == "ZeroPadding2D":
            (t, b), (le, r) = cfg["padding"]
            if any(c["class_name"] not in ("Conv2D", "DepthwiseConv2D") or c["config"]["padding"] != "valid"
                   for c in consumers[n]):
                raise ValueError("padding before a layer other than a valid convolution")
            pending_pad[n] = (t, le, b, r)
            alias[n] = ins[0]
            size[n] = size[ins[0]] + t + b
        elif kind in ("Conv2D", "DepthwiseConv2D"):
            if cfg["dilation_rate"] != [1, 1] or cfg["activation"] != "linear" or cfg["data_format"] != "channels_last":
                raise ValueError("unsupported convolution " + n)
            k = cfg["kernel_size"][0]
            s = cfg["strides"][0]
            src = l["inputs"][0]
            in_size = size[name(src)] if src not in pending_pad else size[src]
            if cfg["padding"] == "same":
                b0, b1, out = same_pads(in_size, k, s)
                pads = [b0, b0, b1, b1]
            else:
                t, le, b, r = pending_pad.get(src, (0, 0, 0, 0))
                pads = [t, le, b, r]
                out = (in_size - k) // s + 1
            if kind == "Conv2D":
                w = weights[n + "/kernel"].transpose(3, 2, 0, 1)
                group = 1
            else:
                dk = weights[n + "/depthwise_kernel"]
                if dk.shape[3] != 1:
                    raise ValueError("depth multiplier other than 1")
                w = dk.transpose(2, 3, 0, 1)
                group = dk.shape[2]
            bias = weights[n + "/bias"] if cfg["use_bias"] else np.zeros(w.shape[0])
            conv_of[n] = {"w": w, "b": bias, "pads": pads, "k": k, "s": s, "group": group, "input": ins[0]}
            size[n] = out
            # emitted once its batch norm (if any) is known
            nxt = consumers.get(n, [])
            if not (len(nxt) == 1 and nxt[0]["class_name"] == "BatchNormalization"):
                emit_conv(nodes, const, n, conv_of.pop(n), n)
        elif kind == "BatchNormalization":
            src = l["inputs"][0]
            if src not in conv_of or cfg["axis"] not in (-1, 3):
                raise ValueError("batch norm not after a convolution: " + n)
            c = conv_of.pop(src)
            scale = weights[n + "/gamma"] / np.sqrt(weights[n + "/moving_variance"] + cfg["epsilon"])
            c["w"] = c["w"] * scale[:, None, None, None]
            c["b"] = (c["b"] - weights[n + "/moving_mean"]) * scale + weights[n + "/beta"]
            emit_conv(nodes, const, src, c, n)
            size[n] = size[src]
        elif kind == "ReLU":
            if cfg.get("negative_slope", 0) != 0 or cfg.get("threshold", 0) != 0:
                raise ValueError("unsupported ReLU " + n)
            if cfg.get("max_value") is not None:
                nodes.append(helper.make_node("Clip", ins, [n], min=0.0, max=float(cfg["max_value"])))
            else:
                nodes.append(helper.make_node("Relu", ins, [n]))
            size[n] = size[ins[0]]
        elif kind == "Add":
            nodes.append(helper.make_node("Add", ins, [n]))
            size[n] = size[ins[0]]
        elif kind == "AveragePooling2D":
            if cfg["padding"] != "valid":
                raise ValueError("unsupported pooling " + n)
            k, s = cfg["pool_size"][0], cfg["strides"][0]
            nodes.append(helper.make_node("AveragePool", ins, [n], kernel_shape=[k, k], strides=[s, s]))
            size[n] = (size[ins[0]] - k) // s + 1
        elif kind == "Flatten":
            if size[ins[0]] != 1:
                raise ValueError("flatten of a picture larger than 1 x 1 would reorder channels")
            nodes.append(helper.make_node("Flatten", ins, [n], axis=1))
        elif kind == "Dropout":
            alias[n] = ins[0]
        elif kind == "Dense":
            w = weights[n + "/kernel"].T  # out x in, used with transB
            nodes.append(helper.make_node("Gemm", [ins[0], const(n + "_w", w), const(n + "_b", weights[n + "/bias"])],
                                          [n + "_lin"], transB=1))
            act = cfg["activation"]
            if act == "relu":
                nodes.append(helper.make_node("Relu", [n + "_lin"], [n]))
            elif act == "softmax":
                nodes.append(helper.make_node("Softmax", [n + "_lin"], [n], axis=1))
            elif act == "linear":
                alias[n] = n + "_lin"
            else:
                raise ValueError("unsupported activation " + act)
        else:
            raise ValueError("unsupported layer %s (%s)" % (n, kind))
    last = name(layers[-1]["name"])
    # Five classes to four levels.
    m = np.zeros((4, 5))
    m[0, CLASSES.index("Neutral")] = m[0, CLASSES.index("Drawing")] = 1
    m[2, CLASSES.index("Sexy")] = 1
    m[3, CLASSES.index("Porn")] = m[3, CLASSES.index("Hentai")] = 1
    nodes.append(helper.make_node("Gemm", [last, const("levels_w", m), const("levels_b", np.zeros(4))], ["levels"],
                                  transB=1))
    graph = helper.make_graph(
        nodes, "NSFWLevel", [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 224, 224])],
        [helper.make_tensor_value_info("levels", TensorProto.FLOAT, [1, 4])], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 10)], producer_name="quorvane")
    model.ir_version = 5
    model.doc_string = "Levels neutral, low, medium, high from the nsfwjs 4.4.0 MobileNetV2 classifier (MIT)."
    onnx.checker.check_model(model)
    return model


def emit_conv(nodes, const, conv, c, out):
    k, s = c["k"], c["s"]
    nodes.append(helper.make_node(
        "Conv", [c["input"], const(conv + "_w", c["w"]), const(conv + "_b", c["b"])], [out],
        kernel_shape=[k, k], strides=[s, s], pads=c["pads"], group=c["group"]))


# --- reference: the Keras graph itself, in numpy, channels last -------------

def conv_nhwc(x, kernel, stride, pads, depthwise):
    t, le, b, r = pads
    x = np.pad(x, ((t, b), (le, r), (0, 0)))
    k = kernel.shape[0]
    h = (x.shape[0] - k) // stride + 1
    w = (x.shape[1] - k) // stride + 1
    out = None
    for dy in range(k):
        for dx in range(k):
            patch = x[dy:dy + stride * (h - 1) + 1:stride, dx:dx + stride * (w - 1) + 1:stride, :]
            term = patch * kernel[dy, dx, :, 0] if depthwise else patch @ kernel[dy, dx]
            out = term if out is None else out + term
    return out


def reference(topology, weights, picture):
    """Class probabilities of one 224 x 224 x 3 picture in [0, 1]."""
    layers = layers_of(topology)
    vals, pads = {}, {}
    for l in layers:
        kind, cfg, n = l["class_name"], l["config"], l["name"]
        xs = [vals[i] for i in l["inputs"]]
        if kind == "InputLayer":
            vals[n] = picture
        elif kind == "ZeroPadding2D":
            (t, b), (le, r) = cfg["padding"]
            vals[n] = np.pad(xs[0], ((t, b), (le, r), (0, 0)))
        elif kind in ("Conv2D", "DepthwiseConv2D"):
            k, s = cfg["kernel_size"][0], cfg["strides"][0]
            if cfg["padding"] == "same":
                b0, b1, _ = same_pads(xs[0].shape[0], k, s)
                p = (b0, b0, b1, b1)
            else:
                p = (0, 0, 0, 0)
            dw = kind == "DepthwiseConv2D"
            y = conv_nhwc(xs[0], weights[n + ("/depthwise_kernel" if dw else "/kernel")], s, p, dw)
            if cfg["use_bias"]:
                y = y + weights[n + "/bias"]
            vals[n] = y
        elif kind == "BatchNormalization":
            vals[n] = ((xs[0] - weights[n + "/moving_mean"]) / np.sqrt(weights[n + "/moving_variance"] + cfg["epsilon"])
                       * weights[n + "/gamma"] + weights[n + "/beta"])
        elif kind == "ReLU":
            y = np.maximum(xs[0], 0)
            vals[n] = np.minimum(y, cfg["max_value"]) if cfg.get("max_value") is not None else y
        elif kind == "Add":
            vals[n] = xs[0] + xs[1]
        elif kind == "AveragePooling2D":
            k = cfg["pool_size"][0]
            x = xs[0]
            vals[n] = x[:k, :k, :].mean(axis=(0, 1)).reshape(1, 1, -1)
        elif kind == "Flatten":
            vals[n] = xs[0].reshape(-1)
        elif kind == "Dropout":
            vals[n] = xs[0]
        elif kind == "Dense":
            y = xs[0] @ weights[n + "/kernel"] + weights[n + "/bias"]
            if cfg["activation"] == "relu":
                y = np.maximum(y, 0)
            elif cfg["activation"] == "softmax":
                y = np.exp(y - y.max())
                y = y / y.sum()
            vals[n] = y
    return vals[layers[-1]["name"]]


def test_picture(i):
    """Pictures the C++ test makes the same way: integer patterns, 224 x 224."""
    y, x = np.mgrid[0:224, 0:224]
    if i == 0:
        rgb = [(x * 3 + y) % 256, (x ^ y) & 255, (x * y) % 256]
    elif i == 1:
        rgb = [x * 255 // 223, y * 255 // 223, (x + y) * 255 // 446]
    else:
        rgb = [np.full_like(x, 224), np.full_like(x, 172), np.full_like(x, 150)]
    return np.stack(rgb, axis=-1).astype(np.float64) / 255.0


def levels(p):
    c = {name: p[i] for i, name in enumerate(CLASSES)}
    return [c["Neutral"] + c["Drawing"], 0.0, c["Sexy"], c["Porn"] + c["Hentai"]]


def main(argv):
    if len(argv) not in (3, 5):
        raise SystemExit(__doc__)
    topology, weights = read_package(argv[1])
    model = convert(topology, weights)
    onnx.save(model, argv[2])
    if len(argv) == 5 and argv[3] == "--reference":
        refs = []
        for i in range(3):
            p = reference(topology, weights, test_picture(i))
            refs.append({"picture": i, "classes": dict(zip(CLASSES, map(float, p))), "levels": levels(p)})
        with open(argv[4], "w") as f:
            json.dump(refs, f, indent=1)


if __name__ == "__main__":
    main(sys.argv)
