export function App() {
  return <main>Quorvane</main>;
}
