#!/usr/bin/python3
"""Writes tiny CLIP-shaped checkpoints with random weights and, beside the
weights, a test input and the embeddings a numpy forward pass (float64)
computes for it. The C++ runtime is checked against these numbers.

Usage: make_tiny_clip.py OUTPUT_DIR
"""
import json
import struct
import sys

import numpy as np

rng = np.random.default_rng(20240521)


def save(path, tensors, metadata=None):
    header, blobs, offset = {}, [], 0
    if metadata:
        header["__metadata__"] = metadata
    for name, (arr, dtype) in tensors.items():
        data = np.ascontiguousarray(arr.astype({"F32": "<f4", "F16": "<f2"}[dtype])).tobytes()
        header[name] = {"dtype": dtype, "shape": list(arr.shape), "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    h = json.dumps(header, separators=(",", ":")).encode()
    h += b" " * (-len(h) % 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(h)))
        f.write(h)
        for b in blobs:
            f.write(b)


def rand(*shape, scale=0.05):
    return rng.standard_normal(shape) * scale


def tower(prefix, width, mlp, layers, dtype, t):
    for i in range(layers):
        p = f"{prefix}encoder.layers.{i}."
        for n in ("layer_norm1", "layer_norm2"):
            t[p + n + ".weight"] = (1 + rand(width, scale=0.1), dtype)
            t[p + n + ".bias"] = (rand(width), dtype)
        for n in ("q_proj", "k_proj", "v_proj", "out_proj"):
            t[p + "self_attn." + n + ".weight"] = (rand(width, width, scale=0.1), dtype)
            t[p + "self_attn." + n + ".bias"] = (rand(width), dtype)
        t[p + "mlp.fc1.weight"] = (rand(mlp, width, scale=0.1), dtype)
        t[p + "mlp.fc1.bias"] = (rand(mlp), dtype)
        t[p + "mlp.fc2.weight"] = (rand(width, mlp, scale=0.1), dtype)
        t[p + "mlp.fc2.bias"] = (rand(width), dtype)


def stored(t):
    """The weights as the file holds them, widened to float64."""
    return {k: a.astype({"F32": np.float32, "F16": np.float16}[d]).astype(np.float64) for k, (a, d) in t.items()}


def layer_norm(x, w, b):
    m = x.mean(-1, keepdims=True)
    v = ((x - m) ** 2).mean(-1, keepdims=True)
    return (x - m) / np.sqrt(v + 1e-5) * w + b


def run_tower(w, prefix, x, causal):
    width = x.shape[1]
    heads = width // 64
    hd = width // heads
    seq = x.shape[0]
    i = 0
    while f"{prefix}encoder.layers.{i}.layer_norm1.weight" in w:
        p = f"{prefix}encoder.layers.{i}."
        h = layer_norm(x, w[p + "layer_norm1.weight"], w[p + "layer_norm1.bias"])
        q = h @ w[p + "self_attn.q_proj.weight"].T + w[p + "self_attn.q_proj.bias"]
        k = h @ w[p + "self_attn.k_proj.weight"].T + w[p + "self_attn.k_proj.bias"]
        v = h @ w[p + "self_attn.v_proj.weight"].T + w[p + "self_attn.v_proj.bias"]
        out = np.zeros_like(x)
        for head in range(heads):
            s = slice(head * hd, (head + 1) * hd)
            sc = q[:, s] @ k[:, s].T / np.sqrt(hd)
            if causal:
                sc = np.where(np.tril(np.ones((seq, seq))) > 0, sc, -np.inf)
            sc = np.exp(sc - sc.max(-1, keepdims=True))
            sc /= sc.sum(-1, keepdims=True)
            out[:, s] = sc @ v[:, s]
        x = x + out @ w[p + "self_attn.out_proj.weight"].T + w[p + "self_attn.out_proj.bias"]
        h = layer_norm(x, w[p + "layer_norm2.weight"], w[p + "layer_norm2.bias"])
        m = h @ w[p + "mlp.fc1.weight"].T + w[p + "mlp.fc1.bias"]
        m = m / (1 + np.exp(-1.702 * m))
        x = x + m @ w[p + "mlp.fc2.weight"].T + w[p + "mlp.fc2.bias"]
        i += 1
    return x


def vision(out):
    width, patch, grid, embed, dtype = 128, 8, 4, 32, "F16"
    t = {}
    p = "vision_model."
    t[p + "embeddings.patch_embedding.weight"] = (rand(width, 3, patch, patch), dtype)
    t[p + "embeddings.class_embedding"] = (rand(width, scale=0.5), dtype)
    t[p + "embeddings.position_embedding.weight"] = (rand(grid * grid + 1, width, scale=0.2), dtype)
    t[p + "pre_layrnorm.weight"] = (1 + rand(width, scale=0.1), dtype)
    t[p + "pre_layrnorm.bias"] = (rand(width), dtype)
    t[p + "post_layernorm.weight"] = (1 + rand(width, scale=0.1), dtype)
    t[p + "post_layernorm.bias"] = (rand(width), dtype)
    t["visual_projection.weight"] = (rand(embed, width, scale=0.1), dtype)
    tower(p, width, 128, 2, dtype, t)
    w = stored(t)
    size = patch * grid
    pixels = rng.standard_normal((3, size, size)).astype(np.float32)
    px = pixels.astype(np.float64)
    patches = px.reshape(3, grid, patch, grid, patch).transpose(1, 3, 0, 2, 4).reshape(grid * grid, -1)
    tokens = patches @ w[p + "embeddings.patch_embedding.weight"].reshape(width, -1).T
    x = np.vstack([w[p + "embeddings.class_embedding"][None, :], tokens]) + w[p + "embeddings.position_embedding.weight"]
    x = layer_norm(x, w[p + "pre_layrnorm.weight"], w[p + "pre_layrnorm.bias"])
    x = run_tower(w, p, x, False)
    pooled = layer_norm(x[0], w[p + "post_layernorm.weight"], w[p + "post_layernorm.bias"])
    emb = pooled @ w["visual_projection.weight"].T
    t["test.pixels"] = (pixels, "F32")
    t["test.embedding"] = (emb, "F32")
    save(out, t)


def text(out):
    width, vocab, context, embed, dtype = 128, 300, 77, 32, "F32"
    t = {}
    p = "text_model."
    t[p + "embeddings.token_embedding.weight"] = (rand(vocab, width, scale=0.5), dtype)
    t[p + "embeddings.position_embedding.weight"] = (rand(context, width, scale=0.2), dtype)
    t[p + "final_layer_norm.weight"] = (1 + rand(width, scale=0.1), dtype)
    t[p + "final_layer_norm.bias"] = (rand(width), dtype)
    t["text_projection.weight"] = (rand(embed, width, scale=0.1), dtype)
    tower(p, width, 256, 1, dtype, t)
    w = stored(t)
    # start marker stand-in, four tokens, end marker (the highest id), padding
    ids = np.zeros(context, dtype=np.int64)
    ids[:6] = [290, 17, 42, 5, 101, vocab - 1]
    x = w[p + "embeddings.token_embedding.weight"][ids] + w[p + "embeddings.position_embedding.weight"]
    x = run_tower(w, p, x, True)
    pooled = layer_norm(x[int(ids.argmax())], w[p + "final_layer_norm.weight"], w[p + "final_layer_norm.bias"])
    emb = pooled @ w["text_projection.weight"].T
    t["test.ids"] = (ids.astype(np.float64), "F32")
    t["test.embedding"] = (emb, "F32")
    save(out, t)


if __name__ == "__main__":
    vision(sys.argv[1] + "/TinyClipImage.safetensors")
    text(sys.argv[1] + "/TinyClipText.safetensors")
