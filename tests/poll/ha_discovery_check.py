#!/usr/bin/env python3
"""Reads the poller's Home Assistant discovery configs as Home Assistant
would and renders every value_template with Jinja2's sandbox.

usage: ha_discovery_check.py [--support-url URL] CONFIGS STATE_COMPLETE STATE_FAILED
CONFIGS holds one discovery config (JSON) a line; the states are the
payloads of a complete and of a failed reading of the same meter. With
--support-url every origin must name that support address ("": none).
Exit code 0 when every check holds; each fault is printed on its own line.
"""
import json
import sys
from urllib.parse import urlsplit

from jinja2 import StrictUndefined
from jinja2.sandbox import ImmutableSandboxedEnvironment

# The sensor device classes the poller uses, with the units and state
# classes Home Assistant allows for them (homeassistant/components/sensor/const.py,
# DEVICE_CLASS_UNITS and DEVICE_CLASS_STATE_CLASSES).
DEVICE_CLASS_UNITS = {
    "energy": {"J", "kJ", "MJ", "GJ", "mWh", "Wh", "kWh", "MWh", "GWh", "TWh", "cal", "kcal", "Mcal", "Gcal"},
    "volume": {"ft³", "CCF", "MCF", "m³", "L", "mL", "gal", "fl. oz."},
    "water": {"CCF", "ft³", "m³", "gal", "L", "MCF"},
    "gas": {"CCF", "ft³", "m³", "L", "MCF"},
    "weight": {"g", "kg", "mg", "µg", "oz", "lb", "st"},
    "power": {"mW", "W", "kW", "MW", "GW", "TW"},
    "volume_flow_rate": {"m³/h", "m³/s", "ft³/min", "L/h", "L/min", "L/s", "gal/min", "mL/s"},
    "temperature": {"°C", "°F", "K"},
    "pressure": {"Pa", "hPa", "kPa", "bar", "cbar", "mbar", "mmHg", "inHg", "psi"},
    "voltage": {"µV", "mV", "V", "kV", "MV"},
    "current": {"mA", "A"},
    "duration": {"d", "h", "min", "s", "ms", "µs"},
    "monetary": None,  # any currency
}
DEVICE_CLASS_STATE_CLASSES = {
    "energy": {"total", "total_increasing"},
    "volume": {"total", "total_increasing"},
    "water": {"total", "total_increasing"},
    "gas": {"total", "total_increasing"},
    "weight": {"measurement", "total", "total_increasing"},
    "power": {"measurement"},
    "volume_flow_rate": {"measurement"},
    "temperature": {"measurement"},
    "pressure": {"measurement"},
    "voltage": {"measurement"},
    "current": {"measurement"},
    "duration": {"measurement", "total", "total_increasing"},
    "monetary": {"total"},
}
STATE_CLASSES = {"measurement", "total", "total_increasing"}
# An origin's keys (homeassistant/components/mqtt/schemas.py, MQTT_ORIGIN_INFO_SCHEMA):
# support_url is a web address (cv.configuration_url), left out when there is none.
ORIGIN_KEYS = {"name", "sw_version", "support_url"}
EXPECTED_SUPPORT_URL = None  # --support-url URL: every origin must give it ("" none at all)
# The keys of an MQTT sensor's discovery config the poller may send.
KNOWN_KEYS = {
    "name", "unique_id", "default_entity_id", "state_topic", "value_template", "unit_of_measurement",
    "device_class", "state_class", "entity_category", "suggested_display_precision", "expire_after",
    "availability", "availability_mode", "device", "origin",
}


def main():
    global EXPECTED_SUPPORT_URL
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--support-url":
        EXPECTED_SUPPORT_URL = args[1]
        args = args[2:]
    faults = []
    configs = [json.loads(line) for line in open(args[0], encoding="utf-8") if line.strip()]
    complete = open(args[1], encoding="utf-8").read()
    failed = open(args[2], encoding="utf-8").read()
    env = ImmutableSandboxedEnvironment(undefined=StrictUndefined)
    if not configs:
        faults.append("no discovery config")
    entity_ids = set()
    for config in configs:
        name = config.get("default_entity_id", "?")
        unknown = set(config) - KNOWN_KEYS
        if unknown:
            faults.append(f"{name}: keys Home Assistant does not know: {sorted(unknown)}")
        if "object_id" in config:
            faults.append(f"{name}: object_id is ignored since 2026.4")
        if not name.startswith("sensor.") or not all(c.islower() or c.isdigit() or c == "_" for c in name[7:]):
            faults.append(f"{name}: not a valid sensor entity id")
        if name in entity_ids:
            faults.append(f"{name}: entity id given twice")
        entity_ids.add(name)
        cls = config.get("device_class")
        state_class = config.get("state_class")
        unit = config.get("unit_of_measurement")
        if cls is not None:
            if cls not in DEVICE_CLASS_UNITS:
                faults.append(f"{name}: device class {cls} is not one the poller should use")
            elif DEVICE_CLASS_UNITS[cls] is not None and unit not in DEVICE_CLASS_UNITS[cls]:
                faults.append(f"{name}: unit {unit!r} is not allowed for device class {cls}")
            if state_class is not None and state_class not in DEVICE_CLASS_STATE_CLASSES.get(cls, set()):
                faults.append(f"{name}: state class {state_class} is not allowed for device class {cls}")
        if state_class is not None and state_class not in STATE_CLASSES:
            faults.append(f"{name}: unknown state class {state_class}")
        if config.get("entity_category") not in (None, "diagnostic"):
            faults.append(f"{name}: a sensor's entity category can only be diagnostic")
        if config.get("entity_category") == "diagnostic" and state_class is not None:
            faults.append(f"{name}: a diagnostic value with a state class")
        if "(storage" in config.get("name", "") or "(due date)" in config.get("name", ""):
            if state_class is not None:
                faults.append(f"{name}: a stored value offered for statistics (state class {state_class})")
        expire = config.get("expire_after")
        if not isinstance(expire, int) or expire <= 0:
            faults.append(f"{name}: expire_after must be a positive whole number of seconds")
        origin = config.get("origin", {})
        if not origin.get("name"):
            faults.append(f"{name}: origin without a name")
        if set(origin) - ORIGIN_KEYS:
            faults.append(f"{name}: origin keys Home Assistant does not know: {sorted(set(origin) - ORIGIN_KEYS)}")
        if "support_url" in origin:
            url = origin["support_url"]
            parts = urlsplit(url) if isinstance(url, str) else None
            if not parts or parts.scheme not in ("http", "https") or not parts.netloc or any(c.isspace() for c in url):
                faults.append(f"{name}: origin support_url {url!r} is not an http(s) address")
            elif EXPECTED_SUPPORT_URL is not None and url != EXPECTED_SUPPORT_URL:
                faults.append(f"{name}: origin support_url {url!r}, expected {EXPECTED_SUPPORT_URL!r}")
        elif EXPECTED_SUPPORT_URL:
            faults.append(f"{name}: origin without the support_url {EXPECTED_SUPPORT_URL!r}")
        for key in ("identifiers", "name", "manufacturer", "model"):
            if not config.get("device", {}).get(key):
                faults.append(f"{name}: device without {key}")
        # The template as Home Assistant renders it: value_json is the parsed
        # payload, value the payload text. StrictUndefined fails on every use
        # of something that is not there, where Home Assistant would log a warning.
        template = env.from_string(config["value_template"])
        for label, payload in (("complete", complete), ("failed", failed)):
            try:
                text = template.render(value_json=json.loads(payload), value=payload).strip()
            except Exception as error:  # noqa: BLE001 - every template fault counts
                faults.append(f"{name}: value_template fails on a {label} reading: {error}")
                continue
            if label == "complete":
                try:
                    float(text)
                except ValueError:
                    faults.append(f"{name}: value_template gives {text!r} for a complete reading")
            elif text != "None":
                faults.append(f"{name}: value_template gives {text!r} for a failed reading, not None")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
