"""Tavlen's script server, part by part; __main__ says how it starts."""
